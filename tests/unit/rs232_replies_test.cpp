/*
 * Checks, on plain strings and with no serial line, how replies from the boot loader are judged
 * and taken apart: status markers, the length of a read, blank check failures, single values and
 * whole read lines. Several cases put an echoed record in front, which must not be mistaken for
 * the answer. Missing or cut input is expected to show in the result, as a status, an empty
 * optional, a short text or the way a walk ended, and not as an exception.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/rs232/rs232_replies.h"

namespace kv::rs232 {
namespace {

constexpr ReplyMarkers kMarkers{"X", "P", "L"};

struct CheckCase {
  const char* reply;
  bool requireDot;
  STATUS expected;
};

class ReplyCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ReplyCheck, ReportsTheFirstFaultInOrder) {
  EXPECT_EQ(checkReply(GetParam().reply, kMarkers, GetParam().requireDot), GetParam().expected);
}

// Rank decides, not position: X beats P although P comes first in "PX", and P beats L in "LP". A
// dot does not hide a marker, as "L." shows. A missing dot matters only where it is required, so
// "3C" is a time-out in one row and passes in the next.
INSTANTIATE_TEST_SUITE_P(Table, ReplyCheck,
                         testing::Values(CheckCase{".\r\n", false, PASS},                 //
                                         CheckCase{"X\r\n", false, CHECKSUM_ERROR},       //
                                         CheckCase{"PX\r\n", false, CHECKSUM_ERROR},      // "X" wins
                                         CheckCase{"P\r\n", false, DEVICE_PROTECTED_1},   //
                                         CheckCase{"LP\r\n", false, DEVICE_PROTECTED_1},  //
                                         CheckCase{"L\r\n", false, DEVICE_PROTECTED_2},   //
                                         CheckCase{"3C\r\n", true, TIMEOUT_ERROR},        // no dot
                                         CheckCase{"3C\r\n", false, PASS},                //
                                         CheckCase{"3C.\r\n", true, PASS},                //
                                         CheckCase{"L.\r\n", true, DEVICE_PROTECTED_2}));

struct LengthCase {
  std::uint32_t count;
  long bytesPerLine;
  ReadLayout layout;
  std::optional<std::uint32_t> expected;
};

class ReadLength : public testing::TestWithParam<LengthCase> {};

TEST_P(ReadLength, CountsLinesAndTheLayoutsExtra) {
  const auto& c = GetParam();
  EXPECT_EQ(expectedReadLength(c.count, c.bytesPerLine, c.layout), c.expected);
}

// Each byte takes two characters and each line, full or partial, seven more, as many as "0010="
// with CR and LF. The layout then adds 2 when bare and 23 when echoed. For 20 bytes at 16 a line
// that is 40 + 2 * 7 = 54, so 56 bare and 77 echoed. A line length of zero or less gives no
// expected length.
INSTANTIATE_TEST_SUITE_P(Table, ReadLength,
                         testing::Values(LengthCase{16, 16, kEchoedRead, 62},     // one full line
                                         LengthCase{16, 16, kBareRead, 41},       //
                                         LengthCase{20, 16, kEchoedRead, 77},     // a partial last line
                                         LengthCase{20, 16, kBareRead, 56},       //
                                         LengthCase{1, 16, kEchoedRead, 32},      // partial line alone
                                         LengthCase{128, 16, kBareRead, 314},     // a widened block
                                         LengthCase{1024, 4, kEchoedRead, 3863},  // the largest below 4096
                                         LengthCase{16, 0, kEchoedRead, std::nullopt},
                                         LengthCase{16, -16, kEchoedRead, std::nullopt}));

struct BlankCase {
  std::string reply;
  std::uint32_t page;
  BlankLayout layout;
  // The page in hex without padding, then four characters of the reply: page 16 and "0040" make
  // "100040". Empty when no address is reported.
  std::optional<std::string> expected;
};

class BlankReply : public testing::TestWithParam<BlankCase> {};

TEST_P(BlankReply, NamesTheFirstNonBlankAddress) {
  const auto& c = GetParam();
  EXPECT_EQ(blankCheckFailure(c.reply, c.page, c.layout), c.expected);
}

const std::string kEcho21 = ":05000004000001FF01F6";  // a record as the boot loader echoes it

// Length tells the echoed rows apart: three characters after the 21 of the echo report nothing,
// four or more give an address. The four are taken as they come, so the short "01A" brings its
// line feed along. The bare "004" has no dot, yet at three characters it reports nothing either.
INSTANTIATE_TEST_SUITE_P(Table, BlankReply,
                         testing::Values(BlankCase{kEcho21 + ".\r\n", 0, kEchoedBlank, std::nullopt},  // 24
                                         BlankCase{kEcho21 + "0123\n", 0, kEchoedBlank, "00123"},      // 26
                                         BlankCase{kEcho21 + "01A\n", 3, kEchoedBlank, "301A\n"},      // 25
                                         BlankCase{kEcho21 + "0040\r\n", 15, kEchoedBlank, "F0040"},
                                         BlankCase{kEcho21 + "0040\r\n", 16, kEchoedBlank, "100040"},
                                         BlankCase{".\r\n", 0, kBareBlank, std::nullopt},
                                         BlankCase{"0040\r\n", 2, kBareBlank, "20040"},
                                         BlankCase{"004", 2, kBareBlank, std::nullopt}));

TEST(CommandValue, TakesTheTwoCharactersAfterTheFirstEquals) {
  EXPECT_EQ(valueAfterEquals("0000=A5\r\n"), "A5");
  // The echoed record holds no "=", so the search runs past it to the line with the value.
  EXPECT_EQ(valueAfterEquals(":0500000400000000000B\r\n0000=A5\r\n"), "A5");
  EXPECT_EQ(valueAfterEquals("7F\r\n"), "7F");  // no "=": the first two
  EXPECT_EQ(valueAfterEquals("0000=A"), "A");   // never past the text
  EXPECT_EQ(valueAfterEquals("0000="), "");
}

TEST(CommandValue, TakesTheTwoCharactersBeforeTheFirstDot) {
  // The value follows the echo with no line break between them, so it is found by counting back
  // from the dot; the first two characters would be ":0".
  EXPECT_EQ(valueBeforeDot(":03000003050000F8"
                           "3C.\r\n"),
            "3C");
  EXPECT_EQ(valueBeforeDot("C.\r\n"), "C");
  EXPECT_EQ(valueBeforeDot(".\r\n"), "");
  // Without a dot the result is empty; there is no fallback to the first two characters as in
  // valueAfterEquals.
  EXPECT_EQ(valueBeforeDot("3C\r\n"), "");
}

TEST(SecurityRead, TakesTheDigitsAfterTheFirstEquals) {
  EXPECT_EQ(securityByte("0000=F6\r\n"), 0xF6);
  // An "=" with no digits after it still reads as 0; the empty result is for a reply that has no
  // "=".
  EXPECT_EQ(securityByte("0000=\r\n"), 0);
  EXPECT_EQ(securityByte("garbage"), std::nullopt);
}

struct LinesCase {
  const char* what;
  std::string reply;
  OpenLine openLine;
  std::vector<std::pair<std::int64_t, std::int32_t>> bytes;
  // True when the walk ends with WalkEnd::openLine. A reply with nothing to walk, such as an empty
  // one, does not count as unterminated.
  bool unterminated;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.what; }

class ReadReplyLines : public testing::TestWithParam<LinesCase> {};

TEST_P(ReadReplyLines, GiveEachPairAtItsAddress) {
  const auto& c = GetParam();
  // A list of pairs rather than a map, since order matters and an address can come twice, as 2
  // does in the last row.
  std::vector<std::pair<std::int64_t, std::int32_t>> got;
  const WalkEnd end = walkReadLines(c.reply, c.openLine, [&](const ReadByte& b) {
    got.emplace_back(b.address, b.value);
    return true;
  });
  EXPECT_EQ(got, c.bytes);
  EXPECT_EQ(end == WalkEnd::openLine, c.unterminated);
}

// The address is read from the digits before the "=": none gives 0, "7" gives 7. Data digits pair
// from the left, so ABC gives AB and then C alone. With OpenLine::fails an open line yields none
// of its bytes, not even the complete FF. Two characters before the end can lie ahead of the data:
// in "0010=" that is position 3, before the "=", so nothing is taken. In the last row 02 is both
// the byte at address 1 and the address of 03.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadReplyLines,
    testing::Values(
        LinesCase{"two lines after an echo",
                  kEcho21 + "\r\n0010=0102\r\n0012=FF\r\n",
                  OpenLine::fails,
                  {{0x10, 1}, {0x11, 2}, {0x12, 0xFF}},
                  false},
        LinesCase{"open line fails the walk", "0010=0102\r\n0012=FF", OpenLine::fails, {{0x10, 1}, {0x11, 2}}, true},
        // An open line ends two characters before the end: its last pair is
        // not taken.
        LinesCase{"open line ends before the end",
                  "0010=0102\r\n0012=FFEE",
                  OpenLine::endsTwoBeforeEnd,
                  {{0x10, 1}, {0x11, 2}, {0x12, 0xFF}},
                  false},
        LinesCase{"odd digit count", "0010=ABC\r\n", OpenLine::fails, {{0x10, 0xAB}, {0x11, 0xC}}, false},
        LinesCase{"no address digits", "=01\n", OpenLine::fails, {{0, 1}}, false},
        LinesCase{"short address", "7=01\n", OpenLine::fails, {{7, 1}}, false},
        LinesCase{"no equals", "0010:0102\r\n", OpenLine::fails, {}, false},
        LinesCase{"empty", "", OpenLine::endsTwoBeforeEnd, {}, false},
        LinesCase{"equals at the end", "0010=", OpenLine::endsTwoBeforeEnd, {}, false},
        LinesCase{"equals near the end", "0=", OpenLine::endsTwoBeforeEnd, {}, false},
        // Each "=" starts a walk of its own over what follows it.
        LinesCase{"equals inside a line", "0001=02=03\n", OpenLine::fails, {{1, 2}, {2, 0}, {2, 3}}, false}));

}  // namespace
}  // namespace kv::rs232
