// Serial numbers as image bytes: digit groups, group texts and the three
// byte forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/status.h"
#include "image/serial_number.h"

namespace kv::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SerialNumber, FormatsAreNamedInAnyCase) {
  EXPECT_EQ(serialFormat("NUMBER"), SerialFormat::number);
  EXPECT_EQ(serialFormat("number"), SerialFormat::number);
  EXPECT_EQ(serialFormat("Ascii"), SerialFormat::ascii);
  // Whatever is not one of the two names falls back to wide, the empty string and "NUMBER " with
  // its trailing space included: nothing is trimmed or reported.
  for (const char* other : {"", "WIDE", "NUMBER ", "num", "UTF16"}) EXPECT_EQ(serialFormat(other), SerialFormat::wide);
}

struct GroupCase {
  std::uint64_t value;
  unsigned radix;
  int digits;
  std::vector<std::uint64_t> groups;
};

// Pairs are counted from the low end, so an odd digit count leaves the first group with one digit:
// 123 gives {1, 23}. In radix 16 a full group is one byte, and zero still counts as one digit. The
// groups are numbers, so the 02 in 10203 is just 2 and its leading zero is left to
// serialGroupText().
TEST(SerialNumber, DigitsSplitIntoGroupsMostSignificantFirst) {
  const GroupCase cases[] = {
      {0, 10, 1, {0}},
      {5, 10, 1, {5}},
      {10, 10, 2, {10}},
      {123, 10, 3, {1, 23}},
      {1234, 10, 4, {12, 34}},
      {10203, 10, 5, {1, 2, 3}},  // inner groups below ten
      {0xABCD, 16, 4, {0xAB, 0xCD}},
      {0xABC, 16, 3, {0xA, 0xBC}},
      {0xF, 16, 1, {0xF}},
      {0x7FFFFFFFFFFFFFFF, 16, 16, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {9223372036854775807ULL, 10, 19, {9, 22, 33, 72, 3, 68, 54, 77, 58, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialDigitCount(c.value, c.radix), c.digits) << c.value;
    EXPECT_EQ(serialDigitGroups(c.value, c.radix), c.groups) << c.value;
  }
}

// The last argument says that the group is the first, which goes without a leading zero; a later
// group needs it, or 10203 would be written as 123.
TEST(SerialNumber, GroupTextsAreTwoDigitsButTheFirst) {
  EXPECT_EQ(serialGroupText(5, 10, true), "5");
  EXPECT_EQ(serialGroupText(5, 10, false), "05");
  EXPECT_EQ(serialGroupText(34, 10, false), "34");
  EXPECT_EQ(serialGroupText(0xAB, 16, true), "AB");
  EXPECT_EQ(serialGroupText(0xA, 16, false), "0A");
  // A first group of one digit keeps one digit in radix 16 too, so that the
  // character forms write one byte per digit.
  EXPECT_EQ(serialGroupText(0xA, 16, true), "A");
}

struct BytesCase {
  const char* name;
  std::int64_t value;
  unsigned radix;
  SerialFormat format;
  Bytes bytes;
};

class SerialBytesTable : public testing::TestWithParam<BytesCase> {};

TEST_P(SerialBytesTable, WriteTheDigitsInTheForm) {
  const BytesCase& c = GetParam();
  const SerialBytes result = serialBytes(c.value, c.radix, c.format);
  EXPECT_EQ(result.code, PASS);
  EXPECT_EQ(result.bytes, c.bytes);
  // serialByteCount() works from the digit count alone, so it must agree with what is written:
  // three digits take two bytes as a number, three in ASCII and six in the wide form.
  EXPECT_EQ(result.bytes.size(),
            serialByteCount(serialDigitCount(static_cast<std::uint64_t>(c.value), c.radix), c.format))
      << "the byte count that bounds the write";
}

constexpr auto kNumber = SerialFormat::number;
constexpr auto kAscii = SerialFormat::ascii;
constexpr auto kWide = SerialFormat::wide;

// In radix 10 the number form packs each pair as two decimal nibbles, so 34 becomes 0x34 and not
// 0x22, and an odd count gets a zero nibble in front. The wide form puts a zero byte after each
// character. The names become part of the gtest names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialBytesTable,
    testing::Values(
        BytesCase{"Bcd", 1234, 10, kNumber, {0x12, 0x34}}, BytesCase{"BcdOdd", 123, 10, kNumber, {0x01, 0x23}},
        BytesCase{"BcdInnerZeros", 10203, 10, kNumber, {0x01, 0x02, 0x03}},
        BytesCase{"Ascii", 1234, 10, kAscii, {0x31, 0x32, 0x33, 0x34}},
        BytesCase{"AsciiOneDigit", 5, 10, kAscii, {0x35}}, BytesCase{"AsciiZero", 0, 10, kAscii, {0x30}},
        BytesCase{"Wide", 1234, 10, kWide, {0x31, 0, 0x32, 0, 0x33, 0, 0x34, 0}},
        BytesCase{"WideOdd", 907, 10, kWide, {0x39, 0, 0x30, 0, 0x37, 0}},
        BytesCase{"NumberZero", 0, 10, kNumber, {0x00}}, BytesCase{"HexNumber", 0xABCD, 16, kNumber, {0xAB, 0xCD}},
        BytesCase{"HexNumberOdd", 0xABC, 16, kNumber, {0x0A, 0xBC}},
        // Hexadecimal letters as their characters, 'A' to 'F' as 41 to 46.
        BytesCase{"HexAscii", 0xABCD, 16, kAscii, {0x41, 0x42, 0x43, 0x44}},
        BytesCase{"HexAsciiOdd", 0x1F0, 16, kAscii, {0x31, 0x46, 0x30}},
        BytesCase{"HexWide", 0xE9, 16, kWide, {0x45, 0, 0x39, 0}},
        BytesCase{"Largest", 0x7FFFFFFFFFFFFFFF, 16, kNumber, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialNumber, OtherRadixesAndValuesBeyond63BitsGiveNoBytes) {
  for (const unsigned radix : {0U, 1U, 2U, 8U, 9U, 11U, 15U, 17U, 36U, 255U}) {
    const SerialBytes result = serialBytes(1234, radix, kNumber);
    EXPECT_EQ(result.code, BAD_SERIALIZATION_ARGUMENTS) << radix;
    EXPECT_TRUE(result.bytes.empty());
  }
  // Taken as unsigned, both have the top bit set and would still split into digits, so they have
  // to be refused before that.
  for (const std::int64_t value : {std::int64_t{-1}, INT64_MIN}) {
    const SerialBytes result = serialBytes(value, 10, kAscii);
    EXPECT_EQ(result.code, SERIAL_NOT_64_BIT) << value;
    EXPECT_TRUE(result.bytes.empty());
  }
  EXPECT_EQ(serialBytes(-1, 7, kAscii).code, BAD_SERIALIZATION_ARGUMENTS) << "the radix is judged first";
}

}  // namespace
}  // namespace kv::image
