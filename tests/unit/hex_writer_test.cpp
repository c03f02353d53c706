/*
 * Checks the conversion of a byte image to hex record lines, first against literal expected lines
 * and then by reading the lines back. The helper write() makes one whole pass into a sink that
 * collects the lines, and most tests build on it. The round trip joins those lines into one text
 * and loads it into a second sink that stores bytes by offset. The last test feeds the writer
 * object piece by piece and expects the same lines as one pass.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "image/hex_writer.h"

namespace kv::image {
namespace {

// Stores a copy of each record, so the collected lines do not depend on how long the view passed
// in stays valid.
class CollectedLines final : public LineSink {
 public:
  void line(std::string_view record) override { lines.emplace_back(record); }
  std::vector<std::string> lines;
};

// The values wrap after 0xFF: element 16 is 0x10, and element 256 is 0 again.
std::vector<std::int32_t> counting(std::size_t n) {
  std::vector<std::int32_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::int32_t>(i & 0xFF);
  return bytes;
}

std::vector<std::string> write(const std::vector<std::int32_t>& bytes, std::uint32_t start, AddressForm form) {
  CollectedLines out;
  writeHexRecords(bytes, start, form, out);
  return out.lines;
}

struct WriteCase {
  const char* name;
  std::vector<std::int32_t> bytes;
  std::uint32_t start;
  AddressForm form;
  std::vector<std::string> lines;
};

class WriteHex : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteHex, WritesExactlyTheseLines) {
  EXPECT_EQ(write(GetParam().bytes, GetParam().start, GetParam().form), GetParam().lines);
}

// These two differ in address as well as data, and both enter the checksum. In kData0, the count
// 10 plus the data sum 78 is 88 hex, so the checksum is 78. In kData10, the address adds 10 and
// the data sum is 178, giving 198, whose low byte 98 leaves 68.
const std::string kData0 = ":10000000000102030405060708090A0B0C0D0E0F78";
const std::string kData10 = ":10001000101112131415161718191A1B1C1D1E1F68";
const std::string kNextPage = ":10000000101112131415161718191A1B1C1D1E1F78";

// A page record appears when a data record starts in a new 64 KiB page. From 0xFFF8, the first 16
// bytes run through 0x10007, so page 1 is announced next and the remaining 8 bytes start at 0008.
// The segment form announces the same page as 0x1000, which is 0x10000 divided by 16. An empty
// image gets no page record, just the end record.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteHex,
    testing::Values(
        WriteCase{"oneByteLinear", {0x12}, 0, AddressForm::linear, {":020000040000FA", ":0100000012ED", ":00000001FF"}},
        WriteCase{
            "oneByteSegment", {0x12}, 0, AddressForm::segment, {":020000020000FC", ":0100000012ED", ":00000001FF"}},
        WriteCase{"highBase",
                  counting(32),
                  0x80000000,
                  AddressForm::linear,
                  {":0200000480007A", kData0, kData10, ":00000001FF"}},
        WriteCase{"seventeenBytes",
                  counting(17),
                  0,
                  AddressForm::linear,
                  {":020000040000FA", kData0, ":0100100010DF", ":00000001FF"}},
        // aligned on the page boundary: each page announced before its first record
        WriteCase{"acrossAPageLinear",
                  counting(32),
                  0xFFF0,
                  AddressForm::linear,
                  {":020000040000FA", ":10FFF000000102030405060708090A0B0C0D0E0F89", ":020000040001F9", kNextPage,
                   ":00000001FF"}},
        WriteCase{"acrossAPageSegment",
                  counting(32),
                  0xFFF0,
                  AddressForm::segment,
                  {":020000020000FC", ":10FFF000000102030405060708090A0B0C0D0E0F89", ":020000021000EC", kNextPage,
                   ":00000001FF"}},
        // not aligned: the record runs across the boundary, unsplit
        WriteCase{"recordRunsAcrossAPage",
                  counting(24),
                  0xFFF8,
                  AddressForm::linear,
                  {":020000040000FA", ":10FFF800000102030405060708090A0B0C0D0E0F81", ":020000040001F9",
                   ":08000800101112131415161754", ":00000001FF"}},
        // an element outside 0 to 255 gives its low 8 bits, never a third digit
        WriteCase{
            "lowByteOnly", {0x112, -1}, 0, AddressForm::linear, {":020000040000FA", ":0200000012FFED", ":00000001FF"}},
        WriteCase{"nothing", {}, 0, AddressForm::linear, {":00000001FF"}}),
    [](const auto& info) { return info.param.name; });

TEST(WriteHex, SegmentFormReachesTheFirstMegabyteOnly) {
  EXPECT_TRUE(fitsAddressForm(AddressForm::segment, 0, 0xFFFFF));
  // The start alone would fit here; the end, one past 0xFFFFF, is what rules the range out.
  EXPECT_FALSE(fitsAddressForm(AddressForm::segment, 0xFFFF0, 0x100000));
  EXPECT_FALSE(fitsAddressForm(AddressForm::segment, 0x80000000, 0x80000000));
  EXPECT_TRUE(fitsAddressForm(AddressForm::linear, 0x80000000, 0xFFFFFFFF));
}

// Cells start at -1, which no byte value equals, so a byte the reader skipped cannot pass for a
// zero. An offset outside the image makes at() throw, which fails the test.
class RecordingImage final : public ByteSink {
 public:
  explicit RecordingImage(std::size_t size) : bytes(size, -1) {}
  void put(std::uint32_t offset, std::int32_t value) override { bytes.at(offset) = value; }
  std::vector<std::int32_t> bytes;
};

struct RoundTrip {
  std::uint32_t start;
  std::size_t size;
  AddressForm form;
};

class WriteThenRead : public testing::TestWithParam<RoundTrip> {};

// What the writer writes, the reader reads back into the same bytes.
TEST_P(WriteThenRead, GivesBackTheImage) {
  // Seeding with the start address makes each case repeatable.
  std::mt19937 random(GetParam().start);
  std::vector<std::int32_t> image(GetParam().size);
  for (auto& byte : image) byte = static_cast<std::int32_t>(random() & 0xFF);
  std::string text;
  for (const auto& line : write(image, GetParam().start, GetParam().form)) text += line + "\r\n";

  HexLineReader lines(text);
  RecordingImage read(image.size());
  // The sink receives offsets from the start of this range, not absolute addresses, so an image at
  // 0x08000003 still fills the cells from 0.
  const HexLoad load = loadHexRecords(lines, {GetParam().start, static_cast<std::uint32_t>(image.size())}, read);
  ASSERT_EQ(load.status, PASS);
  EXPECT_EQ(read.bytes, image);
  EXPECT_EQ(load.lowest, GetParam().start);
  EXPECT_EQ(load.highest, GetParam().start + image.size() - 1);
  EXPECT_EQ(load.codeSize, static_cast<std::int32_t>(image.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, WriteThenRead,
                         testing::Values(RoundTrip{0, 1, AddressForm::linear},
                                         RoundTrip{0, 0x30001, AddressForm::linear},
                                         RoundTrip{0xFFF5, 0x20000, AddressForm::linear},
                                         RoundTrip{0x08000003, 5000, AddressForm::linear},
                                         RoundTrip{0x1FFF7, 0x20000, AddressForm::segment}));

// Fed in pieces of multiples of 16 bytes, the writer gives the lines of one
// pass: across page changes, from an address that is not a multiple of 16.
TEST(HexRecordWriter, PiecesGiveTheLinesOfOnePass) {
  const std::vector<std::int32_t> bytes = counting(0x30005);
  // Two of the starts are not multiples of 16, so records straddle page edges. Each piece but the
  // last still ends where a one-pass record ends, because its length is a multiple of 16.
  for (const std::uint32_t start : {0U, 0xFFF8U, 0x8000FFF3U}) {
    for (const std::size_t piece : {std::size_t{16}, std::size_t{0x1000}, std::size_t{0x10000}}) {
      CollectedLines out;
      HexRecordWriter writer(start, AddressForm::linear, out);
      for (std::size_t done = 0; done < bytes.size(); done += piece) {
        // The last piece holds just 5 bytes for all three sizes, and std::min keeps subspan from
        // reaching past the end.
        writer.write(std::span<const std::int32_t>(bytes).subspan(done, std::min(piece, bytes.size() - done)));
      }
      // Called once, after the last piece, since the end record closes the whole image.
      writer.finish();
      EXPECT_EQ(out.lines, write(bytes, start, AddressForm::linear)) << start << " " << piece;
    }
  }
}

}  // namespace
}  // namespace kv::image
