// The CAN families' frame builders and reply checks, as pure functions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/can/can_frames.h"
#include "protocol/can/can_replies.h"

namespace kv::can {
namespace {

// Both sides are optional because some builders refuse. The calls sit in the table itself, so
// built already holds the result when a test body runs and the test only compares. A std::nullopt
// on both sides means the refusal itself is the expected outcome.
struct FrameCase {
  const char* what;
  std::optional<std::string> built;
  std::optional<std::string> expected;
};

// googletest picks this up by name and prints the case's label, which tells the rows apart in a
// failure message.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class CanFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(CanFrame, HasItsFieldsAtTheirPositions) { EXPECT_EQ(GetParam().built, GetParam().expected); }

const std::vector<std::int32_t> kBytes{0x00, 0x1A, 0x1FF, -1};  // only the low eight bits are sent

// Frame text is three identifier digits, two digits of byte count, then two digits for each data
// byte. selectNodeFrame overwrites characters 5 and 6: "7100100" with 0x3C gives 71001 + 3C, and
// in the longer text the trailing 00 survives. "710010" has only six characters, so nothing is
// built. rangeFrame needs all fifteen characters: 71305, a code at 5, the start at 7 and the end
// at 11, so 14 characters are refused. Without a code argument the template's own 81 stays.
// pageFrame appends its byte instead of overwriting one.
INSTANTIATE_TEST_SUITE_P(
    Table, CanFrame,
    testing::Values(FrameCase{"node", selectNodeFrame("7100100", 0x3C), "710013C"},
                    FrameCase{"node over longer text", selectNodeFrame("710020000", 3), "710020300"},
                    FrameCase{"node without room", selectNodeFrame("710010", 3), std::nullopt},
                    FrameCase{"start with code", programStartFrame("71105", "01", 0x0010, 0x01FF), "7110501001001FF"},
                    FrameCase{"start without code", programStartFrame("71104", "", 0, 0xFFFF), "711040000FFFF"},
                    FrameCase{"data", dataFrame("712", kBytes), "71204001AFFFF"},
                    FrameCase{"no data", dataFrame("712", {}), "71200"},
                    FrameCase{"read", rangeFrame("713050000000000", 0x1234, 0xABCD, "02"), "71305021234ABCD"},
                    FrameCase{"blank check", rangeFrame("713058100000000", 0x10, 0x7FF), "7130581001007FF"},
                    FrameCase{"range without room", rangeFrame("71305000000000", 0, 1), std::nullopt},
                    FrameCase{"page", pageFrame("7140203", 2), "714020302"},
                    FrameCase{"id", commandId("7140203"), "714"}, FrameCase{"short id", commandId("71"), "71"}));

// length is stored as given and never checked against data, so a test can claim 200 or 0xFF bytes
// while the array still holds eight.
CanMessage message(std::uint32_t id, std::uint8_t length, std::array<std::uint8_t, 8> data = {}) {
  CanMessage m{};
  m.id = id;
  m.length = length;
  // All eight bytes are copied whatever the length says. Bytes a test leaves out are zero, which
  // keeps comparisons past the given values deterministic.
  std::copy(data.begin(), data.end(), m.data);
  return m;
}

struct IdCase {
  std::uint32_t replyId;
  const char* commandId;
  STATUS expected;
};

class CanReplyId : public testing::TestWithParam<IdCase> {};

// The order of the rules matters. An exact match passes first, so 0x716 answers the command "716"
// normally. Only a differing identifier that ends in 6 is read as protection, and that is tested
// before the general mismatch: 0x7E6 against "7E0" is DEVICE_PROTECTED_3, while 0x711 against
// "710" is CAN_ID_INVALID.
TEST_P(CanReplyId, IsTheCommandsUnlessTheDeviceIsProtected) {
  const auto& c = GetParam();
  EXPECT_EQ(checkReplyId(message(c.replyId, 0), c.commandId), c.expected);
}

// The identifier is compared as text with at least three upper-case digits. 0x00A is padded to
// "00A", 0x1710 becomes the four characters "1710" and cannot equal "710", and 0x7A1 becomes
// "7A1", which differs from "7a1".
INSTANTIATE_TEST_SUITE_P(Table, CanReplyId,
                         testing::Values(IdCase{0x710, "710", PASS},                //
                                         IdCase{0x716, "716", PASS},                // a command that ends in 6
                                         IdCase{0x716, "710", DEVICE_PROTECTED_3},  //
                                         IdCase{0x7F6, "7F6", PASS},                //
                                         IdCase{0x126, "126", PASS},                //
                                         IdCase{0x7E6, "7E0", DEVICE_PROTECTED_3},  // before the mismatch
                                         IdCase{0x711, "710", CAN_ID_INVALID},      //
                                         IdCase{0x00A, "00A", PASS},                // three digits
                                         IdCase{0x1710, "710", CAN_ID_INVALID},     // more than three digits
                                         IdCase{0x7A1, "7a1", CAN_ID_INVALID},      // digits are upper case
                                         IdCase{0x710, "", CAN_ID_INVALID}));

// A reply without data turns into the word "pass"; otherwise each byte gives two upper-case
// digits, with the leading zero kept. Code that takes this text must therefore expect a word that
// is not hexadecimal.
TEST(CanReply, TextIsItsDataOrPass) {
  EXPECT_EQ(replyText(message(0x710, 0)), "pass");
  EXPECT_EQ(replyText(message(0x710, 2, {0x03, 0x01})), "0301");
  EXPECT_EQ(replyText(message(0x713, 8, {1, 2, 3, 4, 5, 6, 7, 0xFF})), "01020304050607FF");
  // A length beyond the frame's eight bytes reads no further.
  EXPECT_EQ(replyText(message(0x713, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8})), "0102030405060708");
  // replyData applies the same limit as the text: a claimed length of 200 gives a view of eight
  // bytes.
  EXPECT_EQ(replyData(message(0x713, 200)).size(), 8U);
}

// The input is text in the form replyText produces, so the second byte is characters 2 and 3. In
// "0300" they are 00 and the node counts as closed; further bytes, as in "030000", do not change
// that. Text too short to hold a second byte is not closed.
TEST(CanReply, NodeIsClosedWhenItsSecondByteIsZero) {
  EXPECT_TRUE(nodeClosed("0300"));
  EXPECT_FALSE(nodeClosed("0301"));
  EXPECT_TRUE(nodeClosed("030000"));
  EXPECT_FALSE(nodeClosed("03"));    // one byte: no second
  EXPECT_FALSE(nodeClosed("pass"));  // no data
  EXPECT_FALSE(nodeClosed(""));
}

// Exactly two bytes mean a failure, and they are the address with the high byte first. The second
// argument goes in front as a hexadecimal digit: 10 with the bytes 00 0F gives A + 000F.
TEST(CanReply, BlankCheckNamesTheAddressOfATwoByteReply) {
  EXPECT_EQ(blankCheckFailure(message(0x713, 0), 1), std::nullopt);
  EXPECT_EQ(blankCheckFailure(message(0x713, 2, {0x12, 0x34}), 1), "11234");
  EXPECT_EQ(blankCheckFailure(message(0x713, 2, {0x00, 0x0F}), 10), "A000F");
  EXPECT_EQ(blankCheckFailure(message(0x713, 1, {0x12}), 0), std::nullopt);  // other lengths are blank
  EXPECT_EQ(blankCheckFailure(message(0x713, 3, {1, 2, 3}), 0), std::nullopt);
}

// The second argument is how many bytes are still to come. A frame fits when it has between one
// and eight bytes and no more than that remainder: 4 of 8 is a normal partial read, 5 of 4 would
// overrun, and 9 is refused even with 1024 outstanding.
TEST(CanReply, ReadFrameFitsWhatIsStillExpected) {
  EXPECT_TRUE(fitsRead(message(0x713, 4), 8));
  EXPECT_TRUE(fitsRead(message(0x713, 8), 8));
  EXPECT_FALSE(fitsRead(message(0x713, 5), 4));
  EXPECT_FALSE(fitsRead(message(0x713, 9), 1024)) << "longer than a frame";
  EXPECT_FALSE(fitsRead(message(0x713, 0), 1)) << "no data brings no read further";
}

}  // namespace
}  // namespace kv::can
