// The pure cores of the long operations: page windows, blocks, progress, and
// the command texts the operations build.
#include <gtest/gtest.h>

#include <cmath>

#include "operations/commands.h"
#include "operations/pages.h"

namespace kv::ops {
namespace {

struct WindowCase {
  std::uint32_t low, high, page, first, last;
  Window expected;
};

class PageWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(PageWindows, CutTheRangeAtPageEdges) {
  const auto& c = GetParam();
  EXPECT_EQ(pageWindow(c.low, c.high, c.page, c.first, c.last), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PageWindows,
                         testing::Values(WindowCase{0x0010, 0x011F, 0, 0, 0, {0x0010, 0x011F}},
                                         // across a page edge
                                         WindowCase{0x0FF00, 0x100FF, 0, 0, 1, {0xFF00, 0xFFFF}},
                                         WindowCase{0x0FF00, 0x100FF, 1, 0, 1, {0x0000, 0x00FF}},
                                         // a page in the middle is whole
                                         WindowCase{0x0FF00, 0x300FF, 2, 0, 3, {0x0000, 0xFFFF}}));

struct BlockCase {
  const char* name;
  Window window;
  std::uint64_t size;
  std::vector<Block> expected;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class ProgramBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(ProgramBlocks, AreAlignedInsideThePage) {
  const auto& c = GetParam();
  EXPECT_EQ(programBlocks(c.window, c.size), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramBlocks,
    testing::Values(
        // two blocks, no middle one: the stop flag is never tested
        BlockCase{"aligned", {0x0000, 0x00FF}, 128, {{0, 127, 127}, {128, 255, 128}}},
        BlockCase{"unaligned", {0x0010, 0x011F}, 128, {{16, 127, 111}, {128, 255, 128, true}, {256, 287, 32}}},
        BlockCase{"one block", {0x0005, 0x0009}, 128, {{5, 9, 4}}},
        BlockCase{"one byte", {0x0040, 0x0040}, 128, {{0x40, 0x40, 0}}},
        // the window's last byte ends a block: the final block is empty of
        // new bytes in the middle rule but still sent
        BlockCase{"ends on an edge", {0x0000, 0x017F}, 128, {{0, 127, 127}, {128, 255, 128, true}, {256, 383, 128}}},
        BlockCase{"whole page, large blocks", {0x0000, 0xFFFF}, 0x10000, {{0, 0xFFFF, 0xFFFF}}}));

TEST(ReadBlocks, AreOfTheBlockSizeFromTheLowEnd) {
  EXPECT_EQ(readBlocks({0, 99}, 1024), (std::vector<Block>{{0, 99, 99}}));
  EXPECT_EQ(readBlocks({0, 31}, 8), (std::vector<Block>{{0, 7, 7}, {8, 15, 7}, {16, 23, 7}, {24, 31, 7}}));
  EXPECT_EQ(readBlocks({0xFC00, 0xFFFF}, 1024), (std::vector<Block>{{0xFC00, 0xFFFF, 1023}}));
  EXPECT_TRUE(readBlocks({5, 4}, 8).empty());
}

TEST(Progress, IsDoneOverTheRangeAndNeverDividesByZero) {
  EXPECT_DOUBLE_EQ(progressPercent(99, 0, 99), 100.0);
  EXPECT_DOUBLE_EQ(progressPercent(127, 0, 254), 50.0);
  // a one-byte range
  EXPECT_DOUBLE_EQ(progressPercent(0, 0x40, 0x40), 100.0);
  EXPECT_TRUE(std::isfinite(progressPercent(0, 7, 3)));
}

TEST(MemorySelection, NamesTheEntryOfEachIndex) {
  EXPECT_EQ(memoryEntryName(0), "select_memory_flash");
  EXPECT_EQ(memoryEntryName(1), "select_memory_eeprom");
  EXPECT_EQ(memoryEntryName(3), "select_memory_bootloader");
  EXPECT_EQ(memoryEntryName(6), "select_memory_signature");
  EXPECT_EQ(memoryEntryName(7), "select_memory_security");
  EXPECT_EQ(memoryEntryName(8), "select_memory_configuration");
  EXPECT_EQ(memoryEntryName(11), "select_memory_user");
  EXPECT_EQ(memoryEntryName(20), "select_memory_int_ram");
  EXPECT_EQ(memoryEntryName(21), "select_memory_ext_mem_cs0");
  EXPECT_EQ(memoryEntryName(28), "select_memory_ext_mem_cs7");
  for (int other : {2, 4, 5, 9, 10, 12, 19, 29, -1}) EXPECT_EQ(memoryEntryName(other), std::nullopt) << other;
}

TEST(MemorySelection, FillsTheNumberedTemplateInItsTwoForms) {
  // with ":": index, 00 and the checksum of everything after the ":"
  EXPECT_EQ(selectMemoryNText(":0300000301", 5),
            ":030000030105"
            "00"
            "F4");
  // with "006": index and 00, no checksum
  EXPECT_EQ(selectMemoryNText("00600", 2),
            "00600"
            "02"
            "00");
  EXPECT_EQ(selectMemoryNText("select", 2), std::nullopt);
}

TEST(BootloaderSize, DecodesTheThreeInvertedBits) {
  EXPECT_EQ(bootloaderSizeOf(1, 1, 1), 0U);
  EXPECT_EQ(bootloaderSizeOf(0, 1, 1), 1024U);
  EXPECT_EQ(bootloaderSizeOf(1, 0, 1), 2048U);
  EXPECT_EQ(bootloaderSizeOf(0, 0, 1), 4096U);
  EXPECT_EQ(bootloaderSizeOf(1, 1, 0), 8192U);
  EXPECT_EQ(bootloaderSizeOf(0, 0, 0), 65536U);
  // only bit 0 of each cell counts
  EXPECT_EQ(bootloaderSizeOf(0xFE, 0xFF, 0x03), 1024U);
}

TEST(ConfigurationByte, SetsTheThreeLowBitsOfTheValueRead) {
  EXPECT_EQ(configurationByteRecord("F0"),
            ":01000000F7"
            "08");
  EXPECT_EQ(configurationByteRecord("a"),
            ":010000000F"
            "F0");
  // nothing usable was read: nothing is written
  for (const char* bad : {"", "G1", "100", " F", "0x1"}) EXPECT_EQ(configurationByteRecord(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kv::ops
