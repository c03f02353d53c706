/*
 * Runs walkElfSegments against a recording image and checks what it copies, which ranges it sets
 * and how it counts. The segments are built by hand, so no ELF file is involved. FakeImage answers
 * the walk's questions about window and range and notes its calls, and the test then compares
 * those notes with the table row. The count of copied segments is passed by reference: it goes in
 * with the value of earlier walks, influences how the range is merged, and comes out increased.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image/elf_loader.h"

namespace kv::image {
namespace {

// A buffer of the host as the walk sees it: a window, a range, the bytes.
class FakeImage final : public ElfImage {
 public:
  FakeImage(ImageWindow window, ImageRange range) : window_(window), range_(range) {}

  void segmentStarted(std::size_t index) override { started.push_back(index); }
  ImageWindow window() override { return window_; }
  // The map is keyed by offset, so the test sees the final content but not the order of the
  // writes; a second write to an offset replaces the first.
  void put(std::uint32_t offset, std::int32_t value) override { bytes[offset] = value; }
  ImageRange range(std::int32_t memory) override {
    rangeAskedFor.push_back(memory);
    return range_;
  }
  // The new range must also be stored, not just noted, because the walk asks for it again when a
  // later segment is merged. The list keeps the intermediate values in order.
  void setRange(ImageRange range) override {
    range_ = range;
    ranges.push_back(range);
  }

  std::vector<std::size_t> started;
  std::vector<std::int32_t> rangeAskedFor;
  std::map<std::uint32_t, std::int32_t> bytes;
  std::vector<ImageRange> ranges;

 private:
  ImageWindow window_;
  ImageRange range_;
};

// Lives for the whole run, so segments made from it stay usable whether ElfSegment copies the
// bytes or only refers to them.
const std::vector<std::uint8_t> kFour{0xA0, 0xA1, 0xA2, 0xA3};

// The file size is taken from the bytes, so the two always agree here. Type 1 is a loadable
// segment in ELF; the table passes other types to see them skipped.
ElfSegment segment(std::uint64_t address, const std::vector<std::uint8_t>& bytes, std::uint32_t type = 1) {
  return {type, address, bytes.size(), bytes};
}

ElfSegment noFileBytes(std::uint64_t address) { return {1, address, 0, {}}; }

// copiedBefore tells the walk whether anything was copied earlier: 5 stands for previous copies, 0
// for none. It counts segments, not bytes, so a copied segment of four bytes raises it by one.
struct WalkCase {
  const char* name;
  std::vector<ElfSegment> segments;
  std::uint32_t copiedBefore;
  std::map<std::uint32_t, std::int32_t> bytes;  // what lands in the buffer
  std::vector<ImageRange> ranges;               // each range set, in order
  std::uint32_t copiedAfter;
};

// Window: memory 3, base 0x1000, 0x100 bytes; the buffer's range before: [0x40, 0x50].
class WalkSegments : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkSegments, CopiesWhatFitsAndSetsTheRange) {
  const WalkCase& c = GetParam();
  // The window covers the addresses 0x1000 to 0x10FF. Offsets in the buffer are relative to the
  // base, so address 0x1010 lands at 0x10.
  FakeImage image({3, 0x1000, 0x100}, {0x40, 0x50});
  std::uint32_t copied = c.copiedBefore;
  walkElfSegments(c.segments, image, copied);
  EXPECT_EQ(image.bytes, c.bytes);
  EXPECT_EQ(image.ranges, c.ranges);
  EXPECT_EQ(copied, c.copiedAfter);
  // The start is reported for skipped segments as well, so the number of calls equals the number
  // of segments and not the number of copies.
  EXPECT_EQ(image.started.size(), c.segments.size());
  // The range must be requested for the memory that the window names, here 3.
  for (const std::int32_t memory : image.rangeAskedFor) EXPECT_EQ(memory, 3);
}

// Builds the expected counterpart of kFour: the values 0xA0 to 0xA3 at four consecutive offsets.
std::map<std::uint32_t, std::int32_t> fourAt(std::uint32_t offset) {
  std::map<std::uint32_t, std::int32_t> bytes;
  for (std::uint32_t i = 0; i < 4; ++i) bytes[offset + i] = 0xA0 + static_cast<std::int32_t>(i);
  return bytes;
}

// A segment is copied whole or not at all. At 0x10FC its last byte has offset 0xFC + 3 = 0xFF and
// fits; at 0x10FD it would reach 0x100, so nothing is written. Merging takes the lower start and
// the higher end: [0x40, 0x50] with [0x80, 0x83] gives [0x40, 0x83]. If the count is still 0, the
// buffer's range is ignored and [0x80, 0x83] remains. The reset depends on index 0, which is why
// the merge rows put a segment of type 6 first.
INSTANTIATE_TEST_SUITE_P(
    Table, WalkSegments,
    testing::Values(WalkCase{"fitsInside", {segment(0x1010, kFour)}, 5, fourAt(0x10), {{0x10, 0x13}}, 6},
                    WalkCase{"endsOnTheLastByte", {segment(0x10FC, kFour)}, 5, fourAt(0xFC), {{0xFC, 0xFF}}, 6},
                    WalkCase{"overhangsByOneByte", {segment(0x10FD, kFour)}, 5, {}, {}, 5},
                    WalkCase{"startsBelowTheBase", {segment(0x0FFE, kFour)}, 5, {}, {}, 5},
                    WalkCase{"noFileBytes", {noFileBytes(0x1010)}, 5, {}, {}, 5},
                    WalkCase{"notLoadable", {segment(0x1010, kFour, 4)}, 5, {}, {}, 5},
                    // a 64-bit address never aliases into the window by truncation
                    WalkCase{"above4GiB", {segment(0x100001010ULL, kFour)}, 5, {}, {}, 5},
                    // segment 0 sets the range afresh, whatever the buffer had
                    WalkCase{"segmentZeroResets", {segment(0x1080, kFour)}, 5, fourAt(0x80), {{0x80, 0x83}}, 6},
                    // a later segment merges with the buffer's range
                    WalkCase{"laterSegmentMerges",
                             {segment(0x1010, kFour, 6), segment(0x1080, kFour)},
                             5,
                             fourAt(0x80),
                             {{0x40, 0x83}},
                             6},
                    // ... or with the no-range-yet value when nothing was ever copied
                    WalkCase{"firstCopyEverMerges",
                             {segment(0x1010, kFour, 6), segment(0x1080, kFour)},
                             0,
                             fourAt(0x80),
                             {{0x80, 0x83}},
                             1},
                    WalkCase{"twoSegmentsMerge",
                             {segment(0x1080, kFour), segment(0x1010, kFour)},
                             0,
                             [] {
                               // merge changes the map in place and returns nothing, so a lambda
                               // called on the spot supplies the combined value. The two groups of
                               // offsets do not overlap, so all eight bytes are kept. The
                               // resulting range [0x10, 0x83] also spans the gap between them.
                               auto bytes = fourAt(0x80);
                               bytes.merge(fourAt(0x10));
                               return bytes;
                             }(),
                             {{0x80, 0x83}, {0x10, 0x83}},
                             2}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kv::image
