// Filling, randomising and the filled range of the host's buffer through the
// C door.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_host.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv {
namespace {

using test::ImageHost;

// Runs the fill, randomise and filled-range calls of the C interface and reads their effect back
// from the host's buffer. SetUp picks a 16-byte part and presets each byte to 0x11, a value that
// differs from the fills used, so an untouched byte can be told from a written one. The range
// tests also need a protocol engine, because the address text is left in its last result. Failures
// are provoked by arming a Java method on the host, or by removing the engine or the session.
class Buffer : public ImageHost {
 protected:
  void SetUp() override {
    ImageHost::SetUp();
    usePart("KVTINY");  // 16 bytes
    for (std::uint32_t a = 0; a < 16; ++a) setByte(a, 0x11);
    test::setError(PASS);
  }
  std::vector<std::int32_t> all() const { return buffer(0, 16); }
};

// Both ends are inclusive: 0 to 15 covers all 16 bytes. The bytes field holds the whole buffer
// expected afterwards, so a stray write outside the range shows too.
struct FillCase {
  unsigned low;
  unsigned high;
  const char* value;
  int result;
  int code;
  std::vector<std::int32_t> bytes;
};

TEST_F(Buffer, FillWritesTheRangeOrNothing) {
  using B = std::vector<std::int32_t>;
  const B untouched(16, 0x11);
  // The pair of 0xFFFFFFFF guards the bounds check against wrapping: in 32 bits high + 1 is 0,
  // which would pass a test of the form high + 1 <= size.
  const FillCase cases[] = {
      {0, 15, "FF", 1, PASS, B(16, 0xFF)},
      {0, 16, "FF", 0, ADDRESS_OUT_OF_RANGE, untouched},  // one past the end
      {3, 2, "FF", 0, ADDRESS_OUT_OF_RANGE, untouched},
      {0xFFFFFFFF, 0xFFFFFFFF, "0", 0, ADDRESS_OUT_OF_RANGE, untouched},
      {15, 15, "a5", 1, PASS,
       [] {
         B b(16, 0x11);
         b[15] = 0xA5;
         return b;
       }()},
      // Read as strtoul reads base 16: a prefix is taken, the rest ignored.
      {2, 3, "0x1Bzz", 1, PASS,
       [] {
         B b(16, 0x11);
         b[2] = b[3] = 0x1B;
         return b;
       }()},
      {0, 0, "", 1, PASS,
       [] {
         // Text without digits reads as 0 and is stored, not refused.
         B b(16, 0x11);
         b[0] = 0;
         return b;
       }()},
      {1, 1, nullptr, 1, PASS,
       [] {
         // A null value counts as 0 as well; it must not reach strtoul, which needs a valid
         // string.
         B b(16, 0x11);
         b[1] = 0;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    // The buffer and the code are reset for each case, so nothing from the case before can satisfy
    // or spoil a check.
    for (std::uint32_t a = 0; a < 16; ++a) setByte(a, 0x11);
    test::setError(PASS);
    const std::string what = std::to_string(c.low) + ".." + std::to_string(c.high);
    EXPECT_EQ(ispFillBufferAddrRange(c.low, c.high, c.value), c.result) << what;
    EXPECT_EQ(ispGetLastError(), c.code) << what;
    EXPECT_EQ(all(), c.bytes) << what;
  }
  EXPECT_STREQ(ispGetErrorMssgFromIdx(ADDRESS_OUT_OF_RANGE), "Address is out of range.");
}

TEST_F(Buffer, FillReportsAJavaFailureAsOutOfRange) {
  test::callVoidWithString(host_, "failDeviceOn", storeMethod());
  EXPECT_EQ(ispFillBufferAddrRange(0, 3, "FF"), 0);
  // The fill turns a throwing host into the address code, unlike the range calls below, which
  // store JVM_ERROR.
  EXPECT_EQ(ispGetLastError(), ADDRESS_OUT_OF_RANGE);
}

TEST_F(Buffer, RandomizeHasTheHostFillTheBuffer) {
  ASSERT_EQ(ispRandomizeBuffer(), 1);
  const auto bytes = all();
  EXPECT_TRUE(std::ranges::all_of(bytes, [](std::int32_t b) { return b >= 0 && b <= 0xFF; }));
  EXPECT_NE(bytes, std::vector<std::int32_t>(16, 0x11));
  EXPECT_EQ(ispGetLastError(), PASS);
  test::callVoidWithString(host_, "failDeviceOn", "randomizeBuffer");
  EXPECT_EQ(ispRandomizeBuffer(), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_EXECUTE_COMMAND);
}

TEST_F(Buffer, TheFilledRangeIsLeftInTheResultAsFiveDigits) {
  createProtocol("RS232_I01");
  usePart("KVT128");
  setRange(0x10, 0x7FFF);
  ASSERT_EQ(ispGetBufferAddrLo(), 1);
  EXPECT_EQ(session().protocol->lastResult(), "00010");
  ASSERT_EQ(ispGetBufferAddrHi(), 1);
  EXPECT_EQ(session().protocol->lastResult(), "07FFF");
  // Shorter addresses are padded with zeros, so 0x10 gives "00010"; 0x1ABCD fills all five digits
  // by itself.
  setRange(0x1ABCD, 0x1FFFF);
  ASSERT_EQ(ispGetBufferAddrLo(), 1);
  EXPECT_EQ(session().protocol->lastResult(), "1ABCD");
  EXPECT_EQ(ispGetLastError(), PASS);

  test::callVoidWithString(host_, "failDeviceOn", "getBufferAddrMax");
  EXPECT_EQ(ispGetBufferAddrHi(), 0);
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
  // This text comes from the last successful Lo call; the failing Hi call must not clear or
  // replace it.
  EXPECT_EQ(session().protocol->lastResult(), "1ABCD") << "the result keeps its text";
}

TEST_F(Buffer, TheFilledRangeNeedsAnEngine) {
  session().protocol.reset();
  EXPECT_EQ(ispGetBufferAddrLo(), 0);
  EXPECT_EQ(ispGetLastError(), PROTOCOL_NOT_FOUND);
}

TEST_F(Buffer, TheFilledRangeNeedsASession) {
  endSession();
  EXPECT_EQ(ispGetBufferAddrLo(), 0);
  EXPECT_EQ(ispGetBufferAddrHi(), 0);
}

}  // namespace
}  // namespace kv
