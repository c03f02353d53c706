// Reading, verifying and blank-checking through the C functions: blocks,
// progress seen from a second thread, the stop flag, a block that outlives
// its wait, the boot loader's area, and the HEX file of ispReadAddrRange.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/status.h"
#include "frame/worker.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "session/session.h"
#include "support/temp_dir.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// The read and blank-check records among the frames, as "low-high".
std::vector<std::string> rangeRecords(const std::vector<std::string>& frames) {
  std::vector<std::string> ranges;
  for (const auto& f : frames) {
    if (f.size() >= 19 && f.starts_with(":05000004")) ranges.push_back(f.substr(9, 4) + "-" + f.substr(13, 4));
  }
  return ranges;
}

void waitForStopFlag() {
  for (int i = 0; i < 10000 && session().stopRequested == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(session().stopRequested.load(), 1);
}

TEST_F(OpsRig, ProgressRisesBlockByBlockAsASecondThreadSeesIt) {
  startHeld("RS232_S03", "ZR2164SD");
  std::atomic<int> result{-1};
  const std::size_t before = frameCount();
  held().holdAt(before + 1);
  std::thread hostThread([&] { result = ispReadDevice(0, 0x0FFF); });
  std::vector<int> seen;
  for (std::size_t block = 1; block <= 4; ++block) {
    // The target holds its answer to this block.
    if (!held().waitHeld()) {
      ADD_FAILURE() << "block " << block << " never came";
      break;
    }
    seen.push_back(ispGetTaskCompletionPercent());
    if (block < 4) {
      held().releaseAndHoldAt(before + block + 1);
    } else {
      held().release();
    }
  }
  held().release();
  hostThread.join();
  ASSERT_EQ(result.load(), 1) << storedCode();
  seen.push_back(ispGetTaskCompletionPercent());
  // 1023 bytes done after each block of the 4095 the range spans
  EXPECT_EQ(seen, (std::vector<int>{0, 24, 49, 74, 99}));
}

TEST_F(OpsRig, AStopRequestedWhileIdleEndsTheNextReadsPageAfterItsFirstBlockAndTheRangeStillReachesTheImage) {
  startSimulated("RS232_S03", "ZR2164SD");
  requestStop();
  waitForStopFlag();
  forgetFrames();
  writeImage(0, std::vector<std::uint8_t>(0xC00, 0));
  ASSERT_EQ(ispReadDevice(0, 0xBFF), 1) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()), std::vector<std::string>{"0000-03FF"});
  EXPECT_EQ(session().stopRequested.load(), 0);
  EXPECT_EQ(session().currHiAddr.load(), 0xBFFU);
  // the block read, and what the native buffer held for the rest
  EXPECT_EQ(readImage(0, 0x400), std::vector<std::uint8_t>(0x400, 0xFF));
}

TEST_F(OpsRig, ReadBlocksAreOfAKilobyteOrOfEightBytesWithTheSerialToCanAdapter) {
  startSimulated("RS232_S03", "ZR2164SD");
  forgetFrames();
  ASSERT_EQ(ispReadDevice(0, 99), 1) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()), std::vector<std::string>{"0000-0063"});
  EXPECT_EQ(ispGetTaskCompletionPercent(), 100);
  EXPECT_EQ(session().currHiAddr.load(), 99U);

  session().transports.hardwareCode = 3;
  forgetFrames();
  const bool read = ispReadDevice(0, 31) == 1;
  session().transports.hardwareCode = 1;
  ASSERT_TRUE(read) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()),
            (std::vector<std::string>{"0000-0007", "0008-000F", "0010-0017", "0018-001F"}));
}

TEST_F(OpsRig, AVerifyThatDiffersFailsWithTheAddress) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0x300, pattern(0x20));
  ASSERT_EQ(ispProgramAddrRange(0x300, 0x31F, 0), 1);
  writeImage(0x311, {0x00});
  EXPECT_EQ(ispVerifyDevice(0x300, 0x31F), 0);
  EXPECT_EQ(storedCode(), VERIFY_FAIL);
  EXPECT_EQ(std::string(ispGetLastResult()), "00311");
}

// The engine's reads wait 30 s here, so a target that holds its answer keeps
// the block past the 10 s the caller waits.
TEST_F(OpsRig, ABlockThatHangsPastTenSecondsFailsTheReadWhileItsWorkerStillRunsAndTheNextOperationWaitsForIt) {
  startHeld("RS232_S03", "ZR2164SD");
  ASSERT_EQ(ispSetTimeout(30, 1), 1);
  writeImage(0, pattern(0x800));
  held().holdAt(frameCount() + 1);
  EXPECT_EQ(ispReadDevice(0, 0x7FF), 0);
  EXPECT_EQ(lateWorkers(), 1);
  // What the late worker would have read (the target's erased bytes) must
  // not reach the native buffer.
  held().release();
  ASSERT_TRUE(awaitLateWorkers(40s));
  for (std::size_t a = 0; a < 0x800; ++a) {
    ASSERT_EQ(session().nativeBuffer.at(a), pattern(0x800)[a]) << a;
  }
  EXPECT_EQ(ispReadDevice(0, 0x7FF), 1) << storedCode();
}

TEST_F(OpsRig, TheOperationAfterALateBlockWaitsForItBeforeUsingTheLine) {
  startHeld("RS232_S03", "ZR2164SD");
  ASSERT_EQ(ispSetTimeout(30, 1), 1);
  held().holdAt(frameCount() + 1);
  EXPECT_EQ(ispReadDevice(0, 0x3FF), 0);
  ASSERT_EQ(lateWorkers(), 1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    held().release();
  });
  // Waits for the late worker, then syncs on a free line.
  EXPECT_EQ(ispSyncTarget(), 1) << storedCode();
  releaser.join();
  EXPECT_EQ(lateWorkers(), 0);
}

TEST_F(OpsRig, TheBlankCheckSkipsTheBootLoaderOnTheFlashOnly) {
  startSimulated("RS232_S03", "ZR2164SD");
  session().bootloaderSize = 0x800;
  forgetFrames();
  EXPECT_EQ(ispBlankCheckAddrRange(0, 0x3FFF), 1) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()), std::vector<std::string>{"0800-3FFF"});

  // The EEPROM (2 KiB) from 0.
  ASSERT_EQ(ispSelectMemory(1), 1);
  forgetFrames();
  EXPECT_EQ(ispBlankCheckAddrRange(0, 0x7FF), 1) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()), std::vector<std::string>{"0000-07FF"});

  // A boot loader larger than the range leaves nothing to check.
  ASSERT_EQ(ispSelectMemory(0), 1);
  forgetFrames();
  EXPECT_EQ(ispBlankCheckAddrRange(0x100, 0x3FF), 1) << storedCode();
  EXPECT_TRUE(rangeRecords(framesTaken()).empty());
}

TEST_F(OpsRig, TheBlankCheckOfTheMemoryCoversTheWholeBufferAndStopsAtTheFirstNonBlankByte) {
  startSimulated("RS232_S00", "ZR2108SA");
  forgetFrames();
  EXPECT_EQ(ispBlankCheckMemory(), 1) << storedCode();
  EXPECT_EQ(rangeRecords(framesTaken()), std::vector<std::string>{"0000-1FFF"});
  writeImage(0x1234, {0x00});
  ASSERT_EQ(ispProgramAddrRange(0x1234, 0x1234, 0), 1);
  EXPECT_EQ(ispBlankCheckMemory(), 0);
  EXPECT_EQ(storedCode(), BLANK_CHECK_FAIL);
  EXPECT_EQ(std::string(ispGetLastResult()), "01234");
}

TEST_F(OpsRig, ReadAddrRangeWithAnEmptyPathFillsTheImageAndReturnsZeroAndWithAPathWritesTheFile) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0x40, pattern(0x10));
  ASSERT_EQ(ispProgramAddrRange(0x40, 0x4F, 0), 1);
  writeImage(0x40, std::vector<std::uint8_t>(0x10, 0));
  EXPECT_EQ(ispReadAddrRange(0x40, 0x4F, "", 0), 0);
  EXPECT_EQ(readImage(0x40, 0x10), pattern(0x10));

  TempDir dir;
  const std::string path = dir.path() + "/read.hex";
  EXPECT_EQ(ispReadAddrRange(0x40, 0x4F, path.c_str(), 0), 1) << storedCode();
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find(":10004000"), std::string::npos) << text.str();

  // A file that cannot be written fails the call; the data stay in the image.
  writeImage(0x40, std::vector<std::uint8_t>(0x10, 0));
  const std::string unwritable = dir.path() + "/no/such/folder/read.hex";
  EXPECT_EQ(ispReadAddrRange(0x40, 0x4F, unwritable.c_str(), 0), 0);
  EXPECT_EQ(storedCode(), CANNOT_OPEN_FILE);
  EXPECT_EQ(readImage(0x40, 0x10), pattern(0x10));
}

// The read-back reaches the host one setBufferData a byte, or in runs when
// its Device offers the bulk store: the same image either way.
TEST_F(OpsRig, TheReadBackTakesTheBulkStoreOnlyWhenTheHostOffersIt) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0, pattern(0x1800, 3));
  ASSERT_EQ(ispProgramAddrRange(0, 0x17FF, 0), 1) << storedCode();
  writeImage(0, std::vector<std::uint8_t>(0x1800, 0));
  const StoreCalls before = storeCalls();
  ASSERT_EQ(ispReadDevice(0x10, 0x17EF), 1) << storedCode();
  const StoreCalls perByte = storeCalls();
  EXPECT_EQ(perByte.perByte - before.perByte, 0x17E0);
  EXPECT_EQ(perByte.blocks, 0);
  const std::vector<std::uint8_t> perByteImage = readImage(0, 0x1800);

  offerBufferBlocks();
  writeImage(0, std::vector<std::uint8_t>(0x1800, 0));
  const StoreCalls start = storeCalls();
  ASSERT_EQ(ispReadDevice(0x10, 0x17EF), 1) << storedCode();
  EXPECT_EQ(storeCalls().perByte, start.perByte);
  EXPECT_EQ(storeCalls().blocks, 1);
  EXPECT_EQ(readImage(0, 0x1800), perByteImage);
  std::vector<std::uint8_t> expected = pattern(0x1800, 3);
  std::fill_n(expected.begin(), 0x10, 0);
  std::fill_n(expected.end() - 0x10, 0x10, 0);
  EXPECT_EQ(perByteImage, expected);
}

}  // namespace
}  // namespace kv::test
