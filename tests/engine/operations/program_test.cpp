// Programming through ispProgramAddrRange against the simulated boot loaders:
// the blocks sent, the highest address, pages, the closing steps of the
// flash, the stop flag and the block size.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frame/status.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "session/session.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// The data records among the frames, as "address:count" in hexadecimal.
std::vector<std::string> dataRecords(const std::vector<std::string>& frames) {
  // A HEX record is a colon, two digits of count, four of address and two of type, then the data.
  // Type 00 is data, so a record starting ":80008000" becomes "0080:80", while a page selection
  // (type 02) is left out. The length test keeps substr inside the string.
  std::vector<std::string> records;
  for (const auto& f : frames) {
    if (f.size() > 9 && f[0] == ':' && f.substr(7, 2) == "00") records.push_back(f.substr(3, 4) + ":" + f.substr(1, 2));
  }
  return records;
}

bool sent(const std::vector<std::string>& frames, const std::string& prefix) {
  for (const auto& f : frames) {
    if (f.starts_with(prefix)) return true;
  }
  return false;
}

// Blocks here are 0x80 bytes, so the range has a first and a last block but no middle one, and the
// flag is looked at only after a middle block. It is set before the call, and both blocks must
// still go out.
TEST_F(OpsRig, AnAlignedRangeOfTwoBlocksNeverTestsTheStopFlag) {
  startSimulated("RS232_I00", "ZR4412EK");
  writeImage(0, pattern(0x100));
  session().stopRequested = 1;
  forgetFrames();
  ASSERT_EQ(ispProgramAddrRange(0x0000, 0x00FF, 0), 1) << storedCode();
  EXPECT_EQ(dataRecords(framesTaken()), (std::vector<std::string>{"0000:80", "0080:80"}));
  EXPECT_EQ(session().currHiAddr.load(), 0xFFU);
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0, 0x100), pattern(0x100));
}

// The cuts fall on multiples of 0x80: 0x10-0x7F is 0x70 bytes, 0x80-0xFF a whole block,
// 0x100-0x11F the last 0x20. While the middle block is unanswered the highest address is still 127
// (0x7F), the end of the first block; after the last it is 287 (0x11F).
TEST_F(OpsRig, AnUnalignedRangeIsCutAtBlockEdgesAndTheHighestAddressFollowsTheBlocks) {
  startHeld("RS232_I00", "ZR4412EK");
  writeImage(0x10, pattern(0x110));
  // select page, first block, middle block: the target holds its answer to
  // the middle block
  held().holdAt(3);
  std::atomic<int> result{-1};
  std::thread host([&] { result = ispProgramAddrRange(0x0010, 0x011F, 0); });
  ASSERT_TRUE(held().waitHeld());
  EXPECT_EQ(session().currHiAddr.load(), 127U);
  held().release();
  host.join();
  ASSERT_EQ(result.load(), 1) << storedCode();
  EXPECT_EQ(dataRecords(framesTaken()), (std::vector<std::string>{"0010:70", "0080:80", "0100:20"}));
  EXPECT_EQ(session().currHiAddr.load(), 287U);
}

TEST_F(OpsRig, ARangeAcrossAPageEdgeSelectsEachPageAndTakesPageOnesBytesFromOffset65536) {
  startSimulated("RS232_I02", "VX3256CM");
  const auto image = pattern(0x200, 7);
  writeImage(0xFF00, image);
  forgetFrames();
  ASSERT_EQ(ispProgramAddrRange(0x0FF00, 0x100FF, 0), 1) << storedCode();
  const auto frames = framesTaken();
  ASSERT_FALSE(frames.empty());
  // Type 02 carries a segment counted in units of 16 bytes: 0x1000 stands for 0x10000, page 1.
  // Record addresses then start again at 0000, while currHiAddr keeps the page.
  EXPECT_EQ(frames.front(), ":020000020000FC");
  EXPECT_TRUE(sent(frames, ":020000021000EC"));
  EXPECT_EQ(dataRecords(frames), (std::vector<std::string>{"FF00:80", "FF80:80", "0000:80", "0080:80"}));
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0xFF00, 0x200), image);
  EXPECT_EQ(session().currHiAddr.load(), 0x100FFU);

  // Reading and verifying the same range put page 1's bytes at 65536 too.
  writeImage(0xFF00, std::vector<std::uint8_t>(0x200, 0));
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispReadDevice(0x0FF00, 0x100FF), 1) << storedCode();
  EXPECT_EQ(readImage(0xFF00, 0x200), image);
  EXPECT_EQ(ispVerifyDevice(0x0FF00, 0x100FF), 1) << storedCode();
}

TEST_F(OpsRig, TheFlashBelowTheBootLoaderWarnsAndStillProgramsThenSendsTheClosingSteps) {
  startSimulated("RS232_I01", "ZR4410PK");
  session().bootloaderSize = 0x800;
  writeImage(0x100, pattern(0x80));
  forgetFrames();
  CapturedFd out(1);
  ASSERT_EQ(ispProgramAddrRange(0x100, 0x17F, 0), 1) << storedCode();
  EXPECT_EQ(out.take(), "\rWARNING: The user program and the bootloader overlap!\nProgramming memory");
  const auto frames = framesTaken();
  // Only the first record is compared, because the configuration write at the end is a data record
  // too and would be listed as "0000:01".
  EXPECT_EQ(dataRecords(frames).front(), "0100:80");
  // boot status 00 with its checksum, then the configuration byte of this
  // device: its memory, the read, and the value read (FF) OR 7
  EXPECT_TRUE(sent(frames, ":03000003020000F8"));
  EXPECT_TRUE(sent(frames, ":03000003010800F1"));
  EXPECT_TRUE(sent(frames, ":050000040000000000F7"));
  EXPECT_EQ(frames.back(), ":01000000FF00");
  EXPECT_EQ(model().memory().bootStatus, 0x00);
}

TEST_F(OpsRig, TheEepromHasNoClosingSteps) {
  startSimulated("RS232_I00", "ZR4412EK");
  ASSERT_EQ(ispSelectMemory(1), 1);
  writeImage(0, pattern(0x40));
  forgetFrames();
  CapturedFd out(1);
  ASSERT_EQ(ispProgramAddrRange(0, 0x3F, 0), 1) << storedCode();
  EXPECT_EQ(out.take(), "");
  const auto frames = framesTaken();
  EXPECT_EQ(dataRecords(frames), std::vector<std::string>{"0000:40"});
  EXPECT_FALSE(sent(frames, ":0300000302"));
  EXPECT_FALSE(sent(frames, ":050000040000000000F7"));
}

// Success and a stored code go together here: the bytes are in the flash, and only a closing step
// lacked its command. start() left PASS stored, so the 14 comes from this call.
TEST_F(OpsRig, WithoutTheBootStatusEntryProgrammingSucceedsWithFourteenLeft) {
  startSimulated("RS232_I00", "ZR4412EK");
  removeCommand("prog_bsb");
  writeImage(0, pattern(0x10));
  EXPECT_EQ(ispProgramAddrRange(0, 0xF, 0), 1);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0, 0x10), pattern(0x10));
}

TEST_F(OpsRig, AConfigurationValueThatWasNeverReadWritesNothingAndStoresTwentySeven) {
  startSimulated("RS232_I01", "ZR4410PK");
  // a blank check of the configuration cell instead of its read: "." comes
  // back, no value
  putCommand("read_fcb", ":050000040000000001F6", 3);
  writeImage(0, pattern(0x10));
  forgetFrames();
  EXPECT_EQ(ispProgramAddrRange(0, 0xF, 0), 1);
  EXPECT_EQ(storedCode(), WRONG_TARGET_REPLY);
  // A one-byte data record at address 0 would be the configuration write; the 16-byte block itself
  // starts with ":10" and does not match.
  EXPECT_FALSE(sent(framesTaken(), ":01000000"));
}

struct BadBlockSize {
  const char* text;
};

// OpsRig already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BlockSizes : public OpsRig, public testing::WithParamInterface<const char*> {};

TEST_P(BlockSizes, ThatAreNoPositiveNumberFailProgrammingWithFourteenBeforeAnyBlock) {
  startSimulated("RS232_I00", "ZR4412EK");
  putCommand("wfl", GetParam());
  forgetFrames();
  EXPECT_EQ(ispProgramAddrRange(0, 0xFF, 0), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_TRUE(dataRecords(framesTaken()).empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, BlockSizes, testing::Values("0", "-128", "", "blocks"));

// Low and high are equal, so a span taken as high minus low is 0 and gives no percentage by
// division; the finished operation must still report 100.
TEST_F(OpsRig, AOneByteRangeEndsAtOneHundredPercent) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0x40, {0x12});
  ASSERT_EQ(ispProgramAddrRange(0x40, 0x40, 0), 1) << storedCode();
  EXPECT_EQ(ispGetTaskCompletionPercent(), 100);
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0x40, 1), std::vector<std::uint8_t>{0x12});
}

TEST_F(OpsRig, AStopRequestedWhileIdleEndsProgrammingAfterItsFirstMiddleBlockAndTheClosingStepsStillRun) {
  startSimulated("RS232_I00", "ZR4412EK");
  writeImage(0, pattern(0x400));
  requestStop();
  // The flag may rise after requestStop() returns, so this waits for it, up to 10000 steps of 1
  // ms; programming started earlier could send more blocks.
  for (int i = 0; i < 10000 && session().stopRequested == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  forgetFrames();
  // The range has eight blocks. The flag is looked at after 0080, the first middle block, so the
  // other six stay unsent, yet the call returns 1 and the flag is cleared.
  ASSERT_EQ(ispProgramAddrRange(0, 0x3FF, 0), 1) << storedCode();
  const auto frames = framesTaken();
  EXPECT_EQ(dataRecords(frames), (std::vector<std::string>{"0000:80", "0080:80"}));
  EXPECT_TRUE(sent(frames, ":03000003020000F8"));
  EXPECT_EQ(session().stopRequested.load(), 0);
  // the last byte written
  EXPECT_EQ(session().currHiAddr.load(), 0xFFU);
}

TEST_F(OpsRig, ProgramDeviceProgramsTheImagesFilledRange) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0x200, pattern(0x30));
  // ispProgramDevice() takes no range and works from these inclusive limits: 0x200 + 0x30 - 1 =
  // 0x22F. The 0x30 bytes fit in one block, hence the single record.
  test::drev(env()).device().setBufferAddrMin(0x200);
  test::drev(env()).device().setBufferAddrMax(0x22F);
  forgetFrames();
  ASSERT_EQ(ispProgramDevice(), 1) << storedCode();
  EXPECT_EQ(dataRecords(framesTaken()), std::vector<std::string>{"0200:30"});
}

}  // namespace
}  // namespace kv::test
