// The serial CAN adapters' line protocol: what the module sends and how it
// reads the adapter's answers and the frames from the bus.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "can_lines.h"

namespace kv::canserial {
namespace {

// One number serves two notations. Values 0 to 8 are returned unchanged as codes, while larger
// ones must match a known rate in kilobits: 10 gives 0, 125 gives 4 and 1000 gives 8. The ranges
// do not overlap, since the lowest rate shown is 10, and 9 belongs to neither. A rate that is not
// in the list, such as 333, is refused and not rounded.
TEST(CanLines, BitRatesAreCodesOrKilobits) {
  EXPECT_EQ(bitRateCode(0), 0);
  EXPECT_EQ(bitRateCode(8), 8);
  EXPECT_EQ(bitRateCode(10), 0);
  EXPECT_EQ(bitRateCode(125), 4);
  EXPECT_EQ(bitRateCode(500), 6);
  EXPECT_EQ(bitRateCode(1000), 8);
  for (int refused : {-1, 9, 11, 333, 1001}) EXPECT_EQ(bitRateCode(refused), std::nullopt) << refused;
}

struct EngineCase {
  const char* text;
  std::optional<std::string> standard;  // nullopt: refused
  std::string extended;
};

class CanEngineFrame : public testing::TestWithParam<EngineCase> {};

// The engine writes the byte count with two digits, the adapter line with one. "7100103" splits
// into 710, 01 and 03 and becomes t + 710 + 1 + 03. The extended form differs in the capital T and
// in an identifier padded to eight digits.
TEST_P(CanEngineFrame, BecomesATransmitCommand) {
  const auto& c = GetParam();
  const auto frame = parseEngineFrame(c.text);
  // This has to be a fatal check: if only one side had a value, the lines below would dereference
  // an empty optional.
  ASSERT_EQ(frame.has_value(), c.standard.has_value());
  if (!frame) return;
  EXPECT_EQ(transmitCommand(*frame, false), *c.standard);
  EXPECT_EQ(transmitCommand(*frame, true), c.extended);
}

// An identifier may have at most 11 bits, so 0x800 is the first one refused. The count must agree
// with the data exactly: 01 followed by 01FF is too much, and 09 is refused even though nine bytes
// follow. Lower-case digits are accepted but sent in upper case.
INSTANTIATE_TEST_SUITE_P(
    Table, CanEngineFrame,
    testing::Values(EngineCase{"7100103", "t710103", "T00000710103"}, EngineCase{"71200", "t7120", "T000007120"},
                    EngineCase{"712080102030405060708", "t71280102030405060708", "T0000071280102030405060708"},
                    EngineCase{"7a1010f", "t7A110F", "T000007A110F"},  // either case
                    EngineCase{"800010F", std::nullopt, ""},           // 12 bits
                    EngineCase{"71209010203040506070809", std::nullopt, ""},
                    EngineCase{"710010", std::nullopt, ""},     // half a byte
                    EngineCase{"7100101FF", std::nullopt, ""},  // more than its length
                    EngineCase{"71001G1", std::nullopt, ""}, EngineCase{"7 0101", std::nullopt, ""},
                    EngineCase{"71", std::nullopt, ""}, EngineCase{"", std::nullopt, ""}));

// The fields after kind matter only for frames; in the other rows they are zeros that nothing
// compares.
struct ReplyCase {
  std::string line;
  ReplyKind kind;
  std::uint32_t id;
  std::uint8_t length;
  std::uint8_t flags;
  std::uint8_t first;  // the first data byte
};

class CanAdapterReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(CanAdapterReply, IsReadAsTheProtocolSays) {
  const auto& c = GetParam();
  const Reply reply = parseReply(c.line);
  EXPECT_EQ(reply.kind, c.kind);
  // For other kinds the test makes no statement about reply.frame, so a parser may leave anything
  // there.
  if (c.kind != ReplyKind::frame) return;
  EXPECT_EQ(reply.frame.id, c.id);
  EXPECT_EQ(reply.frame.length, c.length);
  EXPECT_EQ(reply.frame.flags, c.flags);
  EXPECT_EQ(reply.frame.data[0], c.first);
}

// After the announced data, either nothing or exactly four digits may follow. "t71020102ABCD" is
// identifier 710, two bytes 01 02 and the stamp ABCD; one extra digit or six make the line
// unusable. Remote frames carry a length but no data, so "r7108" is complete as it stands. The
// largest extended identifier is 0x1FFFFFFF, 29 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, CanAdapterReply,
    testing::Values(ReplyCase{"", ReplyKind::done, 0, 0, 0, 0}, ReplyCase{"\a", ReplyKind::refused, 0, 0, 0, 0},
                    ReplyCase{"z", ReplyKind::transmitted, 0, 0, 0, 0},
                    ReplyCase{"Z", ReplyKind::transmitted, 0, 0, 0, 0}, ReplyCase{"F00", ReplyKind::status, 0, 0, 0, 0},
                    ReplyCase{"F0", ReplyKind::other, 0, 0, 0, 0},
                    ReplyCase{"t7102AB01", ReplyKind::frame, 0x710, 2, 0, 0xAB},
                    ReplyCase{"t71020102ABCD", ReplyKind::frame, 0x710, 2, 0, 0x01},  // a time stamp
                    ReplyCase{"t7100", ReplyKind::frame, 0x710, 0, 0, 0},
                    ReplyCase{"T1FFFFFFF1EE", ReplyKind::frame, 0x1FFFFFFF, 1, kExtendedFrame, 0xEE},
                    ReplyCase{"r7108", ReplyKind::frame, 0x710, 8, kRemoteFrame, 0},
                    ReplyCase{"R000007102", ReplyKind::frame, 0x710, 2, kExtendedFrame | kRemoteFrame, 0},
                    ReplyCase{"T200000001EE", ReplyKind::other, 0, 0, 0, 0},  // 30 bits
                    ReplyCase{"t8001EE", ReplyKind::other, 0, 0, 0, 0},       // 12 bits
                    ReplyCase{"t7109", ReplyKind::other, 0, 0, 0, 0},         // nine bytes
                    ReplyCase{"t7102AB", ReplyKind::other, 0, 0, 0, 0},       // one missing
                    ReplyCase{"t7102AB01C", ReplyKind::other, 0, 0, 0, 0},    // a stray digit
                    ReplyCase{"t7102AB01CDEF01", ReplyKind::other, 0, 0, 0, 0},
                    ReplyCase{"t71", ReplyKind::other, 0, 0, 0, 0}, ReplyCase{"zz", ReplyKind::other, 0, 0, 0, 0},
                    ReplyCase{"~#~#", ReplyKind::other, 0, 0, 0, 0}));

// feed takes one character and answers only when a reply is complete. A carriage return ends a
// line and is dropped, whereas a bell is a reply by itself and is kept. The input therefore gives
// "z", the bell, "t7100" and, for the lone carriage return at the end, an empty line, which
// parseReply reads as done.
TEST(CanLines, TheSplitterCutsAtCarriageReturnsAndBells) {
  ReplySplitter splitter;
  std::vector<std::string> replies;
  for (const char c : std::string("z\r\at7100\r\r")) {
    if (auto reply = splitter.feed(c)) replies.push_back(*reply);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"z", "\a", "t7100", ""}));
  // A line that never ends comes out as garbage at its limit, not later.
  std::size_t fed = 0;
  std::optional<std::string> reply;
  // The bound of 1000 keeps the loop finite if the splitter never answers.
  while (!reply && fed < 1000) {
    reply = splitter.feed('t');
    ++fed;
  }
  // The first kMaxLine characters are held back without an answer, and the next one releases the
  // line. This keeps the buffer bounded when the line delivers noise without terminators.
  EXPECT_EQ(fed, kMaxLine + 1);
  EXPECT_EQ(parseReply(*reply).kind, ReplyKind::other);
}

// A group is an identifier without its last digit: 0x716 >> 4 is 0x71. The code places those seven
// bits at the top of a 32-bit word, so 0x71 << 25 is 0xE2000000. For 0xFF the eighth bit is
// dropped, leaving 0x7F << 25 = 0xFE000000.
TEST(CanLines, TheFilterOfAGroupComparesItsSevenHighBits) {
  EXPECT_EQ(acceptanceCode(0x71), 0xE2000000U);
  EXPECT_EQ(acceptanceCode(0x42), 0x84000000U);
  EXPECT_EQ(acceptanceCode(0xFF), 0xFE000000U) << "only seven bits";
  EXPECT_EQ(groupOf(0x716), 0x71U);
}

}  // namespace
}  // namespace kv::canserial
