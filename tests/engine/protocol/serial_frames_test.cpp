// The serial engines frame by frame against a scripted target: the frames
// they send, the reply lengths they wait for and what they make of replies.
#include <gtest/gtest.h>

#include <array>

#include "comm/comm_port.h"
#include "frame/hex_text.h"
#include "serial_rig.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// 21 characters standing for a record the boot loader echoes.
const std::string kEcho = ":" + std::string(20, '0');

// Data lines of 16 bytes from `from`, each byte valued `value(address)`.
template <class Value>
std::string lines(std::uint32_t from, std::uint32_t count, Value value) {
  // A full line takes 4 + 1 + 32 + 2 = 39 characters. Lines start at `from` itself, aligned or
  // not, and the last one is cut short: 20 bytes give a second line of 5 + 8 + 2 = 15.
  std::string text;
  for (std::uint32_t a = from; a < from + count; a += 16) {
    text += hexN(a, 4) + "=";
    for (std::uint32_t b = a; b < from + count && b < a + 16; ++b) text += hexN(value(b), 2);
    text += "\r\n";
  }
  return text;
}
std::uint32_t zero(std::uint32_t) { return 0; }

// What is left on the line after the engine's read.
std::string leftOver() {
  std::array<char, 64> rest{};
  requirePort().read(rest, 0, '\n', 1000);
  return rest.data();
}

struct LengthCase {
  const char* protocol;
  const char* part;
  int bufferIndex;  // not widened by RS232_I00 outside flash and EEPROM
  std::uint32_t count;
  std::string reply;  // exactly the expected length
  std::size_t expected;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.protocol << " " << c.count << " bytes"; }

class ReadLength : public SerialRig, public testing::WithParamInterface<LengthCase> {};

TEST_P(ReadLength, TheEngineWaitsForExactlyTheReplyOfItsLayout) {
  const auto& c = GetParam();
  startScripted(c.protocol, c.part);
  selectBuffer(c.bufferIndex);
  // Checks the case before the engine: a reply built to the wrong length would put the "#" below
  // in the wrong place.
  ASSERT_EQ(c.reply.size(), c.expected);
  // The "#" marks the end of the reply. An engine that reads one character too many takes it off
  // the line, and one that stops early leaves the reply's tail in front of it; either way
  // leftOver() returns something else.
  script().answer(c.reply + "#\r\n");
  engine().readMemory(test::image(), 0, 0x10, 0x10 + c.count - 1, false);
  EXPECT_EQ(leftOver(), "#\r\n");
  EXPECT_EQ(buffer[0x10], 0);
}

// The echo and its line end make 23 characters. One full line of 39 brings that to 62, and 4 more
// bytes add 15 for 77. The RS232_I00 reply carries no echo, so it is 2 + 39 = 41, and the case
// uses buffer 3, where the read is not widened.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadLength,
    testing::Values(LengthCase{"RS232_I02", "VX3256CM", 0, 16, kEcho + "\r\n" + lines(0x10, 16, zero), 62},
                    LengthCase{"RS232_I00", "ZR4412EK", 3, 16, "\r\n" + lines(0x10, 16, zero), 41},
                    LengthCase{"RS232_I02", "VX3256CM", 0, 20, kEcho + "\r\n" + lines(0x10, 20, zero), 77},
                    LengthCase{"RS232_S03", "ZR2164SD", 0, 20, kEcho + "\r\n" + lines(0x10, 20, zero), 77}));

struct BlankCase {
  const char* protocol;
  const char* part;
  std::int32_t page;
  std::string reply;
  bool blank;
  std::string result;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.protocol << " reply of " << c.reply.size(); }

class BlankReply : public SerialRig, public testing::WithParamInterface<BlankCase> {};

TEST_P(BlankReply, IsBlankBelowTheLayoutsLengthElseNamesTheAddress) {
  const auto& c = GetParam();
  startScripted(c.protocol, c.part);
  engine().setLastResult("earlier");
  script().answer(c.reply);
  EXPECT_EQ(engine().blankCheckDevice(0, c.page, 0x0010, 0x00FF), c.blank);
  EXPECT_EQ(storedCode(), c.blank ? PASS : BLANK_CHECK_FAIL);
  EXPECT_EQ(engine().getLastResult(), c.blank ? "earlier" : c.result);
  // Five data bytes, type 04, the range 0010 to 00FF, then 01: they sum to 0x119, so the checksum
  // is E7. The page is not part of the frame, which is why one text fits the cases of pages 0, 1,
  // 2 and 10.
  EXPECT_EQ(framesTaken(1).back(), ":05000004001000FF01E7");
}

// The length decides: 21 + 3 = 24 characters mean blank, 25 already do not. The reported address
// is the page as one hex digit and the four characters after the echo, taken as they come, so page
// 1 with "012\n" gives "1012\n" and page 10 gives "A0123". RS232_I00 has no echo, so its four
// characters start the reply.
INSTANTIATE_TEST_SUITE_P(Table, BlankReply,
                         testing::Values(BlankCase{"RS232_I02", "VX3256CM", 1, kEcho + ".\r\n", true, ""},  // 24
                                         BlankCase{"RS232_I02", "VX3256CM", 1, kEcho + "012\n", false, "1012\n"},
                                         BlankCase{"RS232_I02", "VX3256CM", 10, kEcho + "0123\r\n", false, "A0123"},
                                         BlankCase{"RS232_I00", "ZR4412EK", 0, ".\r\n", true, ""},
                                         BlankCase{"RS232_I00", "ZR4412EK", 2, "0123\r\n", false, "20123"}));

struct WindowCase {
  const char* what;
  std::int32_t bufferOffset;
  int bufferIndex;
  std::uint32_t low;
  std::uint32_t differsAt;
  std::string result;  // empty: verified
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class BootLoaderWindow : public SerialRig, public testing::WithParamInterface<WindowCase> {};

TEST_P(BootLoaderWindow, LeavesTheBootLoaderOutOfPageZeroOfTheFlash) {
  const auto& c = GetParam();
  startScripted("RS232_I02", "ZR4418BT");
  selectBuffer(c.bufferIndex);
  // The verify ignores flash page 0 below this size: a difference at 0x7FF passes, one at 0x800 is
  // reported. The same 0x7FF is reported on page 1, and so is address 0 of the EEPROM.
  session().bootloaderSize = 0x800;
  std::fill(buffer.begin(), buffer.end(), 0);
  // Two lines of zeros, like the buffer, but for the single 0x55. From 0x7F0 the second line
  // starts exactly at the boundary, 0x800.
  script().answer(kEcho + "\r\n" + lines(c.low, 32, [&](std::uint32_t a) { return a == c.differsAt ? 0x55U : 0U; }));
  try {
    engine().readMemory(test::image(), c.bufferOffset, c.low, c.low + 31, true);
    // Reached only when the verify did not throw, so a case that names an address fails here.
    EXPECT_EQ(c.result, "");
  } catch (const Failure& failure) {
    const auto code = static_cast<STATUS>(failure.code);
    EXPECT_EQ(code, VERIFY_FAIL);
    EXPECT_EQ(engine().getLastResult(), c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BootLoaderWindow,
                         testing::Values(WindowCase{"flash page 0 below", 0, 0, 0x7F0, 0x7FF, ""},
                                         WindowCase{"flash page 0 at its end", 0, 0, 0x7F0, 0x800, "00800"},
                                         WindowCase{"flash page 1", 0x10000, 0, 0x7F0, 0x7FF, "107FF"},
                                         WindowCase{"EEPROM", 0, 1, 0, 0, "00000"}));

TEST_F(SerialRig, RS232I00WidensFlashReadsButStoresOnlyTheAskedRange) {
  startSimulated("RS232_I00", "ZR4412EK");
  selectBuffer(0);
  line().withModel([&](sim::TargetModel&) {
    // The whole widened range holds 0x33, so a byte stored outside the asked range would show
    // against the zeroed buffer.
    for (std::uint32_t a = 0x100; a < 0x180; ++a) model().memory().program(sim::Memory::flash, a, 0x33);
    return 0;
  });
  std::fill(buffer.begin(), buffer.begin() + 0x200, 0);
  engine().readMemory(test::image(), 0, 0x0105, 0x0110, false);
  // Asked for 0x105 to 0x110, the engine requests 0x100 to 0x17F: 128 bytes starting at a multiple
  // of 128.
  EXPECT_EQ(framesTaken(1).back(), ":050000040100017F0076");
  for (std::uint32_t a = 0x100; a < 0x180; ++a) {
    EXPECT_EQ(buffer[a], a >= 0x105 && a <= 0x110 ? 0x33 : 0) << std::hex << a;
  }
}

TEST_F(SerialRig, ISeriesCommandRepliesAndTheirMarkers) {
  startScripted("RS232_I02", "VX3256CM");
  script().answer("0000=A5\r\n");
  engine().execCmd(command("read_fcb"), 0, 1000, true, true);
  EXPECT_EQ(engine().getLastResult(), "A5");
  script().answer("XP\r\n");  // both: the checksum error is reported
  EXPECT_EQ(test::thrownForm([&] { engine().execCmd(command("erase"), 0, 1000, false, true); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), CHECKSUM_ERROR);

  // Both markers are fetched for every checked reply.
  removeCommand("readWriteProtection");
  script().answer(".\r\n");
  EXPECT_FALSE(engine().selectPage(1));
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  // The third exchange of this test. The frame did go out, as the missing marker matters only once
  // the reply is checked. Page 1 travels as segment 0x1000, which record type 02 multiplies by 16
  // to reach 0x10000.
  EXPECT_EQ(framesTaken(3).back(), ":020000021000EC");
}

TEST_F(SerialRig, AnUnusableLineLengthFailsTheReadBeforeAnythingIsSent) {
  startScripted("RS232_I02", "VX3256CM");
  // Zero, a negative number and a text that is no number are all treated like a missing entry.
  for (const char* rfl : {"0", "-16", "sixteen"}) {
    putCommand("rfl", rfl);
    // Cleared in each round, or the code left by the round before would satisfy the check.
    test::setError(PASS);
    EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0, 15, false); }), Failure::Form::status);
    EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND) << rfl;
  }
  EXPECT_TRUE(nothingSent());
}

TEST_F(SerialRig, SSeriesRequiresTheDotInCommandRepliesOnly) {
  startScripted("RS232_S02", "ZR2132SC");
  script().answer(kEcho + "3C.\r\n");
  engine().execCmd(command("read_security_byte"), 0, 1000, true, true);
  EXPECT_EQ(engine().getLastResult(), "3C");
  script().answer(kEcho + "3C\r\n");
  EXPECT_EQ(test::thrownForm([&] { engine().execCmd(command("read_security_byte"), 0, 1000, true, true); }),
            Failure::Form::status);
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR);
  EXPECT_EQ(engine().getLastResult(), "3C");
  script().answer(kEcho + ".\r\n");  // a blank check needs none
  EXPECT_TRUE(engine().blankCheckDevice(1, 0, 0x10, 0x1F));
  EXPECT_EQ(framesTaken(3).back(), ":050000040010001F11B7");
}

TEST_F(SerialRig, SSeriesRefusesMemoriesItDoesNotHaveBeforeSending) {
  startScripted("RS232_S03", "ZR2164SD");
  selectBuffer(3);
  EXPECT_EQ(test::thrownForm([&] { engine().programData(test::image(), 0, 0, 15); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), INVALID_MEMORY_CONFIGURATION);
  test::setError(PASS);
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0, 15, false); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), INVALID_MEMORY_CONFIGURATION);
  test::setError(PASS);
  // The blank check is given its memory as an argument and returns false, where programming and
  // reading follow the selected buffer and throw.
  EXPECT_FALSE(engine().blankCheckDevice(2, 0, 0, 15));
  EXPECT_EQ(storedCode(), INVALID_MEMORY_CONFIGURATION);
  EXPECT_TRUE(nothingSent());

  selectBuffer(1);  // the EEPROM's record type and memory code
  buffer[0x10] = 1;
  buffer[0x11] = 2;
  script().answer(kEcho + ".\r\n");
  engine().programData(test::image(), 0, 0x10, 0x11);
  EXPECT_EQ(framesTaken(1).back(), ":020010070102E4");
}

TEST_F(SerialRig, SSeriesStoresEveryByteSentButNoneOutsideTheBuffer) {
  startScripted("RS232_S03", "ZR2164SD");
  // Asked for 0x10 to 0x1F, sent 0x00 to 0x0F: taken, and the asked range,
  // never sent, fails the read.
  script().answer(kEcho + "\r\n" + lines(0, 16, [](std::uint32_t a) { return a + 1; }));
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0x10, 0x1F, false); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), WRONG_TARGET_REPLY);
  EXPECT_EQ(buffer[0x00], 1);
  EXPECT_EQ(buffer[0x0F], 0x10);
  EXPECT_EQ(framesTaken(1).back(), ":050000040010001F00C8");

  // Filled with -1 so that a stored zero stands out. The reply covers 0xF8 to 0x107: eight bytes
  // fit, and the eight from 0x100 on lie past the end.
  std::vector<std::int32_t> small(0x100, -1);
  session().nativeBuffer.attachForTest(small);
  script().answer(kEcho + "\r\n" + lines(0xF8, 16, zero));
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0xF0, 0xFF, false); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), WRONG_TARGET_REPLY);
  EXPECT_EQ(small[0xFF], 0);  // the bytes inside were taken
}

TEST_F(SerialRig, ASerialEngineSelectsNoCanNode) {
  startScripted("RS232_S00", "ZR2108SA");
  test::setError(PASS);
  EXPECT_EQ(engine().selectCanNode(3), 0);
  EXPECT_EQ(storedCode(), PASS);
  EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace kv::test
