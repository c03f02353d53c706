#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "image/hex_record.h"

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

// The one-pass decoding of plain lines must read every line exactly as the
// field-by-field rules do: valid records of every type and length, and the
// same with characters changed to digits, lower case, signs, blanks or colons.
TEST(ParseRecord, PlainLinesReadAsTheFieldRulesReadThem) {
  std::mt19937 random(7);
  const std::string alphabet = "0123456789ABCDEF0123456789ABCDEFabcdefG:+- x";
  int plain = 0;
  for (int round = 0; round < 20000; ++round) {
    const auto n = static_cast<std::uint32_t>(random() % 40);
    std::string body = hexN(n, 2) + hexN(random() & 0xFFFFU, 4) + hexN(random() % 6, 2);
    for (std::uint32_t i = 0; i < n + random() % 3; ++i) body += hexN(random() & 0xFFU, 2);
    std::string line = record(body);
    for (std::uint32_t changes = random() % 3; changes > 0; --changes) {
      line[random() % line.size()] = alphabet[random() % alphabet.size()];
    }
    if (random() % 8 == 0) line.resize(random() % (line.size() + 1));
    const HexRecord fast = parseHexRecord(line);
    const HexRecord fields = detail::parseHexRecordByFields(line);
    ASSERT_EQ(fast.status, fields.status) << line;
    ASSERT_EQ(fast.type, fields.type) << line;
    ASSERT_EQ(fast.count, fields.count) << line;
    ASSERT_EQ(fast.address, fields.address) << line;
    ASSERT_EQ(fast.value, fields.value) << line;
    ASSERT_EQ(fast.data, fields.data) << line;
    if (!fast.plain) continue;
    ++plain;
    ASSERT_EQ(fast.bytes().size(), fast.data.size() / 2) << line;
    for (std::size_t k = 0; k < fast.bytes().size(); ++k) ASSERT_EQ(fast.bytes()[k], recordByte(fast.data, k)) << line;
  }
  EXPECT_GT(plain, 500);  // the short path was taken often enough to mean something
}

// A data record as the field helpers write it: hexN for each field and
// recordChecksum of the text.
std::string dataRecordByFields(std::uint16_t address, const std::vector<std::int32_t>& bytes) {
  std::string body = hexN(static_cast<std::uint32_t>(bytes.size()), 2) + hexN(address, 4) + "00";
  for (const std::int32_t byte : bytes) body += hexN(static_cast<std::uint32_t>(byte) & 0xFFU, 2);
  return ":" + body + recordChecksum(body);
}

TEST(WriteRecord, DataRecordsOfEveryLengthMatchTheFieldHelpers) {
  std::mt19937 random(11);
  for (std::size_t n = 1; n <= 255; ++n) {
    std::vector<std::int32_t> bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::int32_t>(random());  // only the low 8 bits count
    const auto address = static_cast<std::uint16_t>(random());
    std::string line = "kept";
    appendDataRecord(line, address, bytes);
    ASSERT_EQ(line, "kept" + dataRecordByFields(address, bytes)) << n;
  }
}

}  // namespace
}  // namespace kv::image
