// The configuration bytes, buffer operations, serial numbers, the start and
// the on-chip-debug programmer end to end: ispInit starts the virtual
// machine, and the simulated targets sit behind pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "kvjniisp.h"
#include "sim/models.h"
#include "sim/pty_target.h"
#include "support/temp_dir.h"

namespace {

// Each test opens a model first, which puts a simulated target behind a pseudo-terminal and takes
// the library through init, device, serial hardware and port in that order. The steps depend on
// one another, so a new test calls open before any other library function.
class CDoorConfiguration : public testing::Test {
 protected:
  void open(const std::string& model) {
    target_ = std::make_unique<kv::sim::PtyTarget>(kv::sim::makeModel(model));
    ASSERT_EQ(ispInit(), 1);
    ASSERT_EQ(ispSelectDevice("ZR4410PK"), 1);
    ASSERT_EQ(ispSelectCommHardware(1), 1) << ispGetLastErrorMssg();
    ASSERT_EQ(ispOpenRs232Port(target_->path().c_str(), 115200), 1) << ispGetLastErrorMssg();
  }
  // The library lets go of its port first, while the pseudo-terminal behind it still exists; then
  // the target goes.
  void TearDown() override {
    ispExit();
    target_.reset();
  }
  static std::string result() { return ispGetLastResult(); }

  std::unique_ptr<kv::sim::PtyTarget> target_;
};

TEST_F(CDoorConfiguration, IdentificationSpecialAndFuseBytes) {
  open("rs232-i01");
  ASSERT_NE(ispSyncTarget(), 0) << ispGetLastErrorMssg();
  ASSERT_EQ(ispReadSignatureBytes(), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(result(), "58 4B 56 01 ");
  ASSERT_EQ(ispReadSpecialByte(0), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(result(), "12");
  // The value is wider than a byte: of 0x1AB the low eight bits are kept, so AB is read back.
  ASSERT_EQ(ispWriteSpecialByte(1, 0x1AB), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispReadSpecialByte(1), 1);
  EXPECT_EQ(result(), "AB");
  EXPECT_EQ(ispReadSpecialByte(20), 0);
  EXPECT_EQ(ispGetLastError(), 14);

  // Enabling a fuse clears its bit and disabling sets it: fuse 2 takes the byte from FF to 7F,
  // which is bit 7, and back.
  ASSERT_EQ(ispEnableFuseBit(2), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(result(), "7F");
  ASSERT_EQ(ispDisableFuseBit(2), 1);
  EXPECT_EQ(result(), "FF");
  EXPECT_EQ(ispEnableFuseBit(3), 0);
  EXPECT_EQ(ispGetLastError(), 14);
}

TEST_F(CDoorConfiguration, BufferSerialNumberAndStart) {
  open("rs232-i01");
  ASSERT_NE(ispSyncTarget(), 0) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispFillBufferAddrRange(0x100, 0x1FF, "a5"), 1);
  // 0x10000 is one past the last 16-bit address, so the fill is refused with code 2.
  EXPECT_EQ(ispFillBufferAddrRange(0, 0x10000, "00"), 0);
  EXPECT_EQ(ispGetLastError(), 2);
  ASSERT_EQ(ispProgramAddrRange(0x100, 0x1FF, 0), 1) << ispGetLastErrorMssg();
  // Programming's closing steps leave the target on another memory.
  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispVerifyDevice(0x100, 0x1FF), 1) << ispGetLastErrorMssg();

  ASSERT_EQ(ispSerialize(0, 0x200, 1234, 10, "NUMBER"), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispVerifyDevice(0x200, 0x201), 1) << "programmed as written: " << ispGetLastErrorMssg();
  kv::test::TempDir dir;
  const std::string saved = dir.file("serial.hex");
  ASSERT_EQ(ispWriteHexFile(0x200, 0x201, saved.c_str(), 0), 1);
  // The decimal digits are stored as they read: 1234 becomes the bytes 12 34, not 04 D2. The
  // record holds two bytes at 0200, and B6 completes the sum 02+02+00+12+34 = 4A to zero.
  EXPECT_NE(kv::test::TempDir::read(saved).find(":020200001234B6"), std::string::npos)
      << kv::test::TempDir::read(saved);
  EXPECT_EQ(ispSerialize(0, 0x200, 1234, 8, "NUMBER"), 0);
  EXPECT_EQ(ispGetLastError(), 56);

  ASSERT_EQ(ispRandomizeBuffer(), 1);
  const std::size_t before = target_->received().size();
  ASSERT_EQ(ispEnterAppliMode(0, 0x2000), 1) << ispGetLastErrorMssg();
  // The start record ":020000052000" has 13 characters and arrives on the target's side in its own
  // time, so the test waits for that many more than before.
  EXPECT_TRUE(target_->waitReceived(before + 13, std::chrono::seconds(5)));
  EXPECT_NE(target_->received().find(":020000052000"), std::string::npos);
  EXPECT_EQ(ispEnterAppliMode(0, 0x10000), 0);
  EXPECT_EQ(ispGetLastError(), 2);
  EXPECT_EQ(ispEnterIspMode(1, 0), 1);
}

TEST_F(CDoorConfiguration, OnChipDebugProgrammer) {
  open("ocd");
  EXPECT_EQ(ispInitOcd("r51"), 1);
  EXPECT_EQ(ispExitOcdProgrammer(), 1);
  EXPECT_NE(target_->received().find("debug\nC R\nQ\n~"), std::string::npos) << target_->received();
}

}  // namespace
