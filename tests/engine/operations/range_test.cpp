// A range the long operations cannot work on (past the current buffer, or
// its low end past its high end) fails with 2 and sends nothing, through the
// C door and the JNI door alike; it used to report success for work never
// done (a blank check of memory the part does not have, a read of nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/status.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace kv::test {
namespace {

struct RangeCase {
  const char* what;
  std::function<bool()> call;  // true: it reported success
};

TEST_F(OpsRig, ARangeOutsideTheBufferOrUpsideDownFailsWith2AndSendsNothing) {
  startSimulated("RS232_S03", "ZR2164SD");  // 64 KiB of flash
  // What a sync sends: the frame that must come next when nothing else went.
  forgetFrames();
  ASSERT_EQ(ispSyncTarget(), 1);
  const std::vector<std::string> sync = framesTaken(1);
  ASSERT_EQ(sync.size(), 1U);

  TempDir dir;
  const std::string out = (std::filesystem::path(dir.path()) / "out.hex").string();
  JNIEnv* e = env();
  const std::vector<RangeCase> cases{
      {"blank check past the flash", [] { return ispBlankCheckAddrRange(0x10000, 0x1FFFF) != 0; }},
      {"blank check ending past it", [] { return ispBlankCheckAddrRange(0xFF00, 0x10000) != 0; }},
      {"read upside down", [] { return ispReadDevice(0x100, 0x10) != 0; }},
      {"verify upside down", [] { return ispVerifyDevice(0x100, 0x10) != 0; }},
      {"program past the flash", [] { return ispProgramAddrRange(0xFFF0, 0x1000F, 0) != 0; }},
      {"read into a file, upside down", [&] { return ispReadAddrRange(0x20, 0x10, out.c_str(), 0) != 0; }},
      {"JNI program upside down", [&] { return Java_com_kavro_drev_Java2c_programDevice(e, nullptr, 0x100, 0x10); }},
      {"JNI read past the flash",
       [&] {
         Java_com_kavro_drev_Java2c_readDevice(e, nullptr, 0, 0x10000);
         return takeJavaException().empty();
       }},
      {"JNI verify past the flash",
       [&] { return Java_com_kavro_drev_Java2c_verifyDevice(e, nullptr, 0x10000, 0x10000); }},
  };
  for (const auto& c : cases) {
    forgetFrames();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(ispGetLastError(), ADDRESS_OUT_OF_RANGE) << c.what;
    const std::string thrown = takeJavaException();
    if (std::string(c.what).starts_with("JNI") && !std::string(c.what).starts_with("JNI read")) {
      EXPECT_EQ(thrown.rfind("Address is out of range.", 0), 0U) << c.what << ": " << thrown;
    }
    ASSERT_EQ(ispSyncTarget(), 1) << c.what;
    EXPECT_EQ(framesTaken(1), sync) << c.what << " sent something";
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  // The last byte of the flash is in range.
  EXPECT_EQ(ispBlankCheckAddrRange(0xFFFF, 0xFFFF), 1) << storedCode();
}

}  // namespace
}  // namespace kv::test
