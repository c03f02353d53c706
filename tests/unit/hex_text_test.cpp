/*
 * Pins the helpers that write numbers as hex digits, sum a record's digit pairs into a checksum,
 * and convert short text fields to numbers. Tables drive the padding, checksum and longer-field
 * tests. For two-character fields the C library's strtol is the reference, asked about all pairs
 * of byte values in both bases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/hex_text.h"

namespace kv {
namespace {

struct HexCase {
  std::uint32_t value;
  int digits;
  const char* text;
};

class HexNWidths : public testing::TestWithParam<HexCase> {};

TEST_P(HexNWidths, PadsToTheWidthAndKeepsLongerValues) {
  EXPECT_EQ(hexN(GetParam().value, GetParam().digits), GetParam().text);
  // Starting from "x" shows that appending keeps what the string already holds. For a width such
  // as 0 the "x" must remain alone.
  std::string appended = "x";
  appendHexN(appended, GetParam().value, GetParam().digits);
  EXPECT_EQ(appended, std::string("x") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, HexNWidths,
                         testing::Values(HexCase{255, 1, "FF"}, HexCase{10, 4, "000A"}, HexCase{0x12345, 4, "12345"},
                                         HexCase{0, 1, "0"}, HexCase{0, 2, "00"}, HexCase{0xABCDEF, 2, "ABCDEF"},
                                         HexCase{0xFFFFFFFF, 8, "FFFFFFFF"}, HexCase{0xFFFFFFFF, 1, "FFFFFFFF"},
                                         HexCase{0x1F, 16, "000000000000001F"},
                                         // outside 1 to 16: nothing
                                         HexCase{5, 0, ""}, HexCase{5, 17, ""}, HexCase{5, -1, ""}));

struct ChecksumCase {
  const char* text;
  const char* checksum;
};

class RecordChecksums : public testing::TestWithParam<ChecksumCase> {};

TEST_P(RecordChecksums, SumsThePairsAfterAnyColon) {
  EXPECT_EQ(recordChecksum(GetParam().text), GetParam().checksum) << GetParam().text;
}

// The checksum is the two's complement of the byte sum: "0100000012" sums to 13 hex, and 100 - 13
// gives ED. "0100:" loses its first character, leaving the pairs "10" and "0:", which sum to 10
// hex and give F0.
INSTANTIATE_TEST_SUITE_P(Table, RecordChecksums,
                         testing::Values(ChecksumCase{"0100000000", "FF"}, ChecksumCase{":0100000000", "FF"},
                                         ChecksumCase{"020000040000", "FA"}, ChecksumCase{":00000001", "FF"},
                                         ChecksumCase{"0100000012", "ED"}, ChecksumCase{"01000000a0", "5F"},
                                         ChecksumCase{"", "00"},
                                         // a last single character counts as a pair
                                         ChecksumCase{"0100000", "FF"},
                                         // a colon anywhere drops the first character, whatever it is
                                         ChecksumCase{"01:00", "FF"}, ChecksumCase{"0100:", "F0"}));

// The short path for plain digits must give what strtol gives, for every
// two-character field a record can hold.
TEST(StrtolField, EveryTwoCharacterFieldConvertsAsStrtol) {
  for (int base : {10, 16}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // The terminator is there for strtol, while the view covers just the two characters. When
        // a is 0, strtol sees an empty string, so strtolField must also stop at a zero byte inside
        // its view.
        const char field[3] = {static_cast<char>(a), static_cast<char>(b), '\0'};
        ASSERT_EQ(strtolField(std::string_view(field, 2), base), std::strtol(field, nullptr, base))
            << "base " << base << " bytes " << a << "," << b;
      }
    }
  }
}

struct FieldCase {
  const char* field;
  int base;
  long value;
};

class StrtolFields : public testing::TestWithParam<FieldCase> {};

TEST_P(StrtolFields, LongerFieldsConvertAsStrtol) {
  EXPECT_EQ(strtolField(GetParam().field, GetParam().base), GetParam().value) << GetParam().field;
}

// Conversion stops at the first character that is no digit of the base, so "12G4" gives 0x12 and
// "0A" in base 10 gives 0. The value 0xFFFFFFFF needs a long wider than 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, StrtolFields,
                         testing::Values(FieldCase{"FFFF", 16, 0xFFFF}, FieldCase{"FFFFFFFF", 16, 0xFFFFFFFFL},
                                         FieldCase{"0x1F", 16, 0x1F}, FieldCase{" -12", 16, -0x12},
                                         FieldCase{"12G4", 16, 0x12}, FieldCase{"", 16, 0},
                                         FieldCase{"123456789", 10, 123456789}, FieldCase{"0A", 10, 0},
                                         FieldCase{"+1", 10, 1}));

}  // namespace
}  // namespace kv
