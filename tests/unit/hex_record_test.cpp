#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_record.h"
#include "image/hex_text.h"

namespace kv::image {
namespace {

struct ParseCase {
  const char* name;
  std::string line;
  STATUS status;
  int type = 0;
  std::int32_t count = 0;
  std::uint32_t address = 0;
  std::uint32_t value = 0;
  const char* data = "";
};

// ":" + body + its correct checksum.
std::string record(const std::string& body) { return ":" + body + recordChecksum(body); }

class ParseRecord : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecord, GivesTheFieldsOrTheFault) {
  const ParseCase& c = GetParam();
  const HexRecord r = parseHexRecord(c.line);
  ASSERT_EQ(r.status, c.status);
  if (c.status != PASS) return;
  EXPECT_EQ(r.type, c.type);
  EXPECT_EQ(r.count, c.count);
  EXPECT_EQ(r.address, c.address);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(r.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRecord,
    testing::Values(ParseCase{"data", ":0100000012ED", PASS, 0, 1, 0, 0, "12"},
                    ParseCase{"dataAtAddress", record("03ABCD00010203"), PASS, 0, 3, 0xABCD, 0, "010203"},
                    ParseCase{"endOfFile", ":00000001FF", PASS, 1},
                    ParseCase{"extendedLinear", ":020000040001F9", PASS, 4, 2, 0, 1},
                    ParseCase{"extendedSegment", ":020000021000EC", PASS, 2, 2, 0, 0x1000},
                    ParseCase{"startLinear", ":04000005080000757A", PASS, 5, 4},
                    ParseCase{"startSegment", record("0400000300000000"), PASS, 3, 4},
                    // the type is read as a decimal number: "0A" is a data record
                    ParseCase{"typeReadAsDecimal", record("0000000A"), PASS, 0},
                    // data beyond what the count asks for only counts in the checksum
                    ParseCase{"extraCharacters", record("01000000AABB"), PASS, 0, 1, 0, 0, "AA"},
                    ParseCase{"noColon", "0100000012ED", HEX_SYNTAX_ERROR},
                    ParseCase{"leadingBlank", " :00000001FF", HEX_SYNTAX_ERROR},
                    ParseCase{"empty", "", HEX_SYNTAX_ERROR}, ParseCase{"colonOnly", ":", HEX_SYNTAX_ERROR},
                    ParseCase{"trailingBlank", ":00000001FF ", HEX_CHECKSUM_ERROR},
                    ParseCase{"badChecksum", ":0100000012EE", HEX_CHECKSUM_ERROR},
                    ParseCase{"checksumOnly", ":FF", HEX_CHECKSUM_ERROR},
                    // lines that pass the checksum test but are too short for their fields
                    ParseCase{"nineCharacters", ":00000000", HEX_SYNTAX_ERROR},
                    ParseCase{"tenCharacters", ":000000000", HEX_SYNTAX_ERROR},
                    ParseCase{"noDataCharacters", record("01000000"), HEX_SYNTAX_ERROR},
                    ParseCase{"fewerDataThanCount", record("0300000012"), HEX_SYNTAX_ERROR},
                    ParseCase{"linearWithoutValue", record("02000004"), HEX_SYNTAX_ERROR},
                    ParseCase{"segmentWithShortValue", record("0200000210"), HEX_SYNTAX_ERROR}),
    [](const auto& info) { return info.param.name; });

TEST(ParseRecord, DataNeverReachesIntoTheChecksum) {
  // Every count from 0 to FF against a line of fixed length.
  for (int n = 0; n < 256; ++n) {
    const std::string line = record(hexN(static_cast<std::uint32_t>(n), 2) + "000000" + std::string(8, 'A'));
    const HexRecord r = parseHexRecord(line);
    if (r.status != PASS) continue;
    ASSERT_LE(r.data.data() + r.data.size(), line.data() + line.size() - 2) << line;
    ASSERT_EQ(r.data.size(), 2U * static_cast<unsigned>(n)) << line;
  }
}

TEST(ParseRecord, BytesConvertLikeStrtol) {
  EXPECT_EQ(recordByte("00FF7A", 0), 0x00);
  EXPECT_EQ(recordByte("00FF7A", 1), 0xFF);
  EXPECT_EQ(recordByte("00FF7A", 2), 0x7A);
  EXPECT_EQ(recordByte("G1", 0), 0);  // no digit first: 0, as strtol reads it
}

}  // namespace
}  // namespace kv::image
