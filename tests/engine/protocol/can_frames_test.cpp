// The CAN engines frame by frame against the scripted module: the frames they
// write, the time-outs they wait with, the codes they throw (a plain int for
// the frame exchange, STATUS for the rest) and what they make of replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "can_rig.h"
#include "kvjniisp.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using Calls = std::vector<std::string>;

// The code an operation throws, and whether it came as a plain int.
struct Thrown {
  // The -1 stands for nothing thrown, so a body that returns normally never equals an expected
  // asInt or asStatus value.
  int code = -1;
  bool plainInt = false;
  bool operator==(const Thrown&) const = default;
};
void PrintTo(const Thrown& t, std::ostream* os) { *os << t.code << (t.plainInt ? " as int" : " as STATUS"); }

// Runs the body and turns a Failure into a comparable value. An exception of another type passes
// through and fails the test.
template <class Body>
Thrown thrownBy(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return {failure.code, failure.form == Failure::Form::plainInt};
  }
  return {};
}

// The form is compared together with the code, so the right code thrown in the wrong form still
// fails.
constexpr Thrown asInt(int code) { return {code, true}; }
constexpr Thrown asStatus(int code) { return {code, false}; }

// The frame 7100103 reads as identifier 710, length 01 and node 03. In the reply 0300 the second
// byte 00 means closed; in 0301 the 01 means open. A closed node is an ordinary result of 0 with a
// stored code, not an exception.
TEST_F(CanRig, SelectingANodeOpensOrClosesItByTheReplysSecondByte) {
  start("CAN_00", "ZC4064CA");
  reply("710 02 0300");
  EXPECT_EQ(engine().selectCanNode(3), 0);
  EXPECT_EQ(canStoredCode(), CAN_NODE_CLOSED);
  EXPECT_FALSE(engine().nodeOpen());
  EXPECT_EQ(takeCalls(), (Calls{"WriteCAN 7100103", "ReadCAN 2000"}));
  reply("710 02 0301");
  EXPECT_EQ(engine().selectCanNode(3), 1);
  EXPECT_TRUE(engine().nodeOpen());
  EXPECT_EQ(engine().getLastResult(), "0301");
  EXPECT_EQ(canStoredCode(), CANNOT_OPEN_PORT) << "stored beforehand, kept on success";

  // No answer: the exchange's time-out, thrown as a plain int.
  EXPECT_EQ(thrownBy([&] { engine().selectCanNode(0xA5); }), asInt(TIMEOUT_ERROR));
  EXPECT_EQ(canStoredCode(), TIMEOUT_ERROR);
  // The node number is sent as two hex digits, so 0xA5 gives 71001A5.
  EXPECT_EQ(takeFrames().back(), "71001A5");
}

// One exchange and its outcome. An empty thrown means that the reply is accepted.
struct IdCase {
  const char* command;
  const char* reply;
  Thrown thrown;
  const char* result;  // kept with storeResult
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.command << " answered " << c.reply; }

class CanReplyIdentifier : public CanRig, public testing::WithParamInterface<IdCase> {};

TEST_P(CanReplyIdentifier, IsChecked) {
  const auto& c = GetParam();
  start("CAN_00", "ZC4064CA");
  // The planted text shows whether a result was stored: a refused reply has to leave it alone, and
  // an accepted one without data replaces it with "pass".
  engine().setLastResult("earlier");
  reply(c.reply);
  EXPECT_EQ(thrownBy([&] { engine().execCmd(c.command, 0, 1000, true, true); }), c.thrown);
  EXPECT_EQ(canStoredCode(), c.thrown.code < 0 ? PASS : c.thrown.code);
  EXPECT_EQ(engine().getLastResult(), c.result);
  // The identifier is the first three characters of the command and is remembered even when the
  // reply is refused.
  EXPECT_EQ(engine().lastCanCmdId(), std::string(c.command).substr(0, 3));
  EXPECT_EQ(takeCalls(), (Calls{std::string("WriteCAN ") + c.command, "ReadCAN 1000"}));
}

// A reply with the command's own identifier is accepted, even when it ends in 6, as 716 answering
// 716 shows. Otherwise a reply ending in 6 means protected, and a different one such as 705 is
// invalid. The reply 15 has lost its leading zero and must still match 015.
INSTANTIATE_TEST_SUITE_P(
    Table, CanReplyIdentifier,
    testing::Values(IdCase{"7150101", "715 00", {}, "pass"},                               // no data
                    IdCase{"7150101", "715 03 0A0B0C", {}, "0A0B0C"},                      //
                    IdCase{"7150101", "716 00", asStatus(DEVICE_PROTECTED_3), "earlier"},  // protected
                    IdCase{"7160101", "716 01 55", {}, "55"},                              // a command ending in 6
                    IdCase{"7150101", "705 00", asStatus(CAN_ID_INVALID), "earlier"},      // another node's
                    IdCase{"7E0", "7E6 00", asStatus(DEVICE_PROTECTED_3), "earlier"},      // 21 before 30
                    IdCase{"015", "15 00", {}, "pass"}));                                  // three digits

// The same failure surfaces differently by entry point: execCmd, programData and readMemory let
// the int through, startApplication throws a STATUS, and blankCheckDevice returns false and leaves
// the code in the register.
TEST_F(CanRig, ExchangeFailuresAreThrownAsPlainInts) {
  start("CAN_00", "ZC4064CA");
  openNode();
  setResult("WriteCAN", 0);
  EXPECT_EQ(thrownBy([&] { engine().execCmd("7140201FF", 0, 10000, false, true); }), asInt(CANNOT_WRITE_PORT));
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0, 7); }), asInt(CANNOT_WRITE_PORT));
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), asInt(CANNOT_WRITE_PORT));
  EXPECT_EQ(thrownBy([&] { engine().startApplication("714020200"); }), asStatus(CANNOT_WRITE_PORT));
  EXPECT_FALSE(engine().blankCheckDevice(0, 0, 0, 0xFF));
  EXPECT_EQ(canStoredCode(), CANNOT_WRITE_PORT);
  setResult("WriteCAN", 1);
  // Drops the calls of the failed writes, so that the list compared at the end begins with the
  // time-outs.
  takeCalls();

  // Nothing answers: 4, as an int too, after the engine's own time-outs.
  EXPECT_EQ(thrownBy([&] { engine().execCmd("7140201FF", 0, 10000, false, true); }), asInt(TIMEOUT_ERROR));
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0, 7); }), asInt(TIMEOUT_ERROR));
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), asInt(TIMEOUT_ERROR));
  EXPECT_FALSE(engine().blankCheckDevice(0, 0, 0, 0xFF));
  EXPECT_EQ(canStoredCode(), TIMEOUT_ERROR);
  auto calls = takeCalls();
  // Only the waits are of interest here. The 10000 is the argument given to execCmd; the three
  // 5000 are what programming, reading and blank checking choose themselves.
  calls.erase(std::remove_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("Write"); }),
              calls.end());
  EXPECT_EQ(calls, (Calls{"ReadCAN 10000", "ReadCAN 5000", "ReadCAN 5000", "ReadCAN 5000"}));
}

// The check for an open node has to come before anything is sent, as the empty call list at the
// end proves.
TEST_F(CanRig, NothingButTheNodeSelectionGoesOutBeforeANodeIsOpen) {
  start("CAN_00", "ZC4064CA");
  EXPECT_EQ(thrownBy([&] { engine().programStart(test::memory(), 0, 0xFF); }), asStatus(CAN_NODE_CLOSED));
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0, 7); }), asStatus(CAN_NODE_CLOSED));
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 7, true); }), asStatus(CAN_NODE_CLOSED));
  // The register is cleared first, so the code found below can only come from the blank check,
  // which reports by storing and not by throwing.
  test::setError(PASS);
  EXPECT_FALSE(engine().blankCheckDevice(0, 0, 0, 0xFF));
  EXPECT_EQ(canStoredCode(), CAN_NODE_CLOSED);
  // A node answering closed is as good as none.
  reply("710 02 0100");
  EXPECT_EQ(engine().selectCanNode(1), 0);
  takeCalls();
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0, 7); }), asStatus(CAN_NODE_CLOSED));
  EXPECT_EQ(takeCalls(), Calls{});
}

// The frames expected for one buffer index. An empty start marks an index without a memory code.
struct MemoryCase {
  int bufferIndex;
  const char* start;  // empty: refused with 33
  const char* read;
};

class CanMemoryCode : public CanRig, public testing::WithParamInterface<MemoryCase> {};

TEST_P(CanMemoryCode, FollowsTheHostsBuffer) {
  const auto& c = GetParam();
  start("CAN_00", "ZC4064CA");
  openNode();
  // The memory code is not an argument of programStart or readMemory; the engine takes it from the
  // buffer selected in the host.
  selectBuffer(c.bufferIndex);
  if (std::string(c.start).empty()) {
    EXPECT_EQ(thrownBy([&] { engine().programStart(test::memory(), 0x10, 0x2F); }),
              asStatus(INVALID_MEMORY_CONFIGURATION));
    EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x10, 0x2F, false); }),
              asStatus(INVALID_MEMORY_CONFIGURATION));
    // The refusal comes before the first write, so the target never sees a start without a valid
    // memory.
    EXPECT_EQ(takeCalls(), Calls{});
    return;
  }
  reply("711 00");
  engine().programStart(test::memory(), 0x10, 0x2F);
  reply("713 01 00");
  // A range of one byte, so that the single reply of length 01 completes the read.
  engine().readMemory(test::image(), 0, 0x10, 0x10, false);
  EXPECT_EQ(takeFrames(), (Calls{c.start, c.read}));
}

// In 71105010010002F the 711 is the identifier, 05 the length, 01 the memory code, and 0010 and
// 002F the first and last address. Index 3 has no code and is refused.
INSTANTIATE_TEST_SUITE_P(Table, CanMemoryCode,
                         testing::Values(MemoryCase{0, "71105000010002F", "713050000100010"},
                                         MemoryCase{1, "71105010010002F", "713050100100010"},
                                         MemoryCase{2, "71105020010002F", "713050200100010"}, MemoryCase{3, "", ""}));

TEST_F(CanRig, DataFramesCarryTheBlockFromTheBuffer) {
  start("CAN_00", "ZC4064CA");
  openNode();
  // The bytes come from the buffer at offset plus address, 0x10000 + 8 onwards, and hold 01, 11,
  // 21 up to 71. The data frame itself carries their count and the bytes but no address.
  for (int i = 0; i < 8; ++i) buffer[0x10008 + i] = 0x10 * i + 1;
  reply("712 00");
  engine().programData(test::image(), 0x10000, 8, 15);
  EXPECT_EQ(takeCalls(), (Calls{"WriteCAN 712080111213141516171", "ReadCAN 5000"}));
}

// The range 0x20 to 0x27 holds eight bytes, so two frames of four end the read, and the one
// command is followed by two waits. The byte at 0x10028 keeps its 0xFF because the third frame
// stays unread.
TEST_F(CanRig, AReadTakesFramesUntilItsRangeIsFull) {
  start("CAN_00", "ZC4064CA");
  openNode();
  reply("713 04 01020304");
  reply("713 04 05060708");
  reply("713 01 FF");  // not read
  engine().readMemory(test::image(), 0x10000, 0x20, 0x27, false);
  EXPECT_EQ(std::vector<std::int32_t>(buffer.begin() + 0x10020, buffer.begin() + 0x10029),
            (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
  // The command carries the address 0020 without the buffer offset 0x10000, which matters only on
  // the host's side.
  EXPECT_EQ(takeCalls(), (Calls{"WriteCAN 713050000200027", "ReadCAN 5000", "ReadCAN 5000"}));
}

// The second frame starts at 0x24 and its third byte differs, which is address 0x26. With the
// offset 0x10000 the result is 10026, written as five hex digits.
TEST_F(CanRig, VerifyNamesTheFirstDifferenceByItsBufferOffset) {
  start("CAN_00", "ZC4064CA");
  openNode();
  std::fill(buffer.begin() + 0x10020, buffer.begin() + 0x10028, 0);
  reply("713 04 00000000");
  reply("713 04 00000100");
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0x10000, 0x20, 0x27, true); }), asStatus(VERIFY_FAIL));
  EXPECT_EQ(engine().getLastResult(), "10026");
  EXPECT_EQ(buffer[0x10026], 0) << "verify stores nothing";
}

// The length of each frame is checked against what is left of the range before a byte is stored.
// After four of eight bytes only four may follow, so a frame of eight is refused whole.
TEST_F(CanRig, AReplyLongerThanTheRestOfTheReadIsRefused) {
  start("CAN_00", "ZC4064CA");
  openNode();
  reply("713 04 01020304");
  reply("713 08 0506070809101112");  // four too many
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x20, 0x27, false); }), asStatus(WRONG_TARGET_REPLY));
  EXPECT_EQ(buffer[0x23], 4);
  EXPECT_EQ(buffer[0x24], 0xFF) << "nothing of the refused frame is stored";
  EXPECT_EQ(buffer[0x28], 0xFF);
  // A frame without data, which would keep the read waiting for ever.
  reply("713 00");
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x200, 0x207, false); }),
            asStatus(WRONG_TARGET_REPLY));
  // A length the frame cannot hold.
  reply("713 09 0102030405060708");
  // The wide range leaves room for nine bytes, so it is the frame's own length, nine announced
  // with eight at most in a frame, that gets refused.
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x100, 0x4FF, false); }),
            asStatus(WRONG_TARGET_REPLY));
  EXPECT_EQ(buffer[0x100], 0xFF);
}

// The identifier is checked on each frame of a read: the protected reply comes as the first frame,
// the foreign one as the second, after a good one.
TEST_F(CanRig, AProtectedOrForeignReplyEndsARead) {
  start("CAN_00", "ZC4064CA");
  openNode();
  reply("716 00");
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), asStatus(DEVICE_PROTECTED_3));
  reply("713 04 01020304");
  reply("723 04 05060708");
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), asStatus(CAN_ID_INVALID));
}

// One blank check with its verdict, stored code and last result. An empty frame means that nothing
// may be sent.
struct BlankCase {
  const char* protocol;
  const char* part;
  int memory;
  const char* reply;  // empty: nothing sent
  bool blank;
  int code;
  const char* result;
  const char* frame;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.protocol << " memory " << c.memory << " " << c.reply; }

class CanBlankCheck : public CanRig, public testing::WithParamInterface<BlankCase> {};

// The second argument, 1, does not appear in the frame; it comes back as the leading digit of the
// failing address.
TEST_P(CanBlankCheck, AnswersByTheReplysData) {
  const auto& c = GetParam();
  start(c.protocol, c.part);
  openNode();
  engine().setLastResult("earlier");
  // Without a queued reply the exchange would time out, so the row that queues none also shows
  // that the memory is refused first.
  if (*c.reply != '\0') reply(c.reply);
  EXPECT_EQ(engine().blankCheckDevice(c.memory, 1, 0x10, 0x7FF), c.blank);
  EXPECT_EQ(canStoredCode(), c.code);
  EXPECT_EQ(engine().getLastResult(), c.result);
  const auto frames = takeFrames();
  EXPECT_EQ(frames, *c.frame == '\0' ? Calls{} : Calls{c.frame});
}

// Two data bytes name the address that is not blank: 1234 behind the leading 1 gives 11234. An
// empty reply means blank, and so does one of a single byte. In the frame the memory code is 80
// for memory 0 and 81 for memory 1, followed by the range 0010 to 07FF.
INSTANTIATE_TEST_SUITE_P(
    Table, CanBlankCheck,
    testing::Values(
        BlankCase{"CAN_00", "ZC4064CA", 0, "713 00", true, PASS, "earlier", "7130580001007FF"},
        BlankCase{"CAN_00", "ZC4064CA", 0, "713 02 1234", false, BLANK_CHECK_FAIL, "11234", "7130580001007FF"},
        BlankCase{"CAN_00", "ZC4064CA", 1, "713 02 0020", false, BLANK_CHECK_FAIL, "10020", "7130581001007FF"},
        BlankCase{"CAN_00", "ZC4064CA", 0, "713 01 12", true, PASS, "earlier", "7130580001007FF"},
        BlankCase{"CAN_00", "ZC4064CA", 5, "", false, INVALID_MEMORY_CONFIGURATION, "earlier", ""},
        // CAN_01 has one entry, whatever the memory.
        BlankCase{"CAN_01", "ZC5128CB", 5, "713 00", true, PASS, "earlier", "7130580001007FF"},
        BlankCase{"CAN_02", "ZC4032CC", 1, "713 00", true, PASS, "earlier", "7130581001007FF"}));

// Here the page goes out in a frame of its own, 714 02 03 02 for page 2, and a start needs only
// four data bytes for its two addresses. The read still has five, with 00 in front of the
// addresses.
TEST_F(CanRig, Can01SelectsPagesAndSendsNoMemoryCode) {
  start("CAN_01", "ZC5128CB");
  EXPECT_FALSE(engine().selectPage(2)) << "no node selected";
  EXPECT_EQ(canStoredCode(), CAN_NODE_CLOSED);
  EXPECT_EQ(takeCalls(), Calls{}) << "nothing sent to a closed node";
  openNode();
  takeCalls();
  reply("714 00");
  EXPECT_TRUE(engine().selectPage(2));
  EXPECT_EQ(takeCalls(), (Calls{"WriteCAN 714020302", "ReadCAN 1000"}));
  // The one queued reply was used up by page 2, so this call waits in vain. The selectMemoryPage
  // below succeeds although no reply is queued for it.
  EXPECT_FALSE(engine().selectPage(1)) << "no answer";
  EXPECT_EQ(canStoredCode(), TIMEOUT_ERROR);
  EXPECT_TRUE(engine().selectMemoryPage(0, 1));

  openNode();
  // With buffer 1 selected, a memory code taken from the host would show up as 01 in the read
  // frame.
  selectBuffer(1);  // not looked at
  reply("711 00");
  engine().programStart(test::memory(), 0x100, 0x1FF);
  reply("713 02 ABCD");
  engine().readMemory(test::image(), 0x10000, 0x100, 0x101, false);
  EXPECT_EQ(takeFrames(), (Calls{"71104010001FF", "713050001000101"}));
  EXPECT_EQ(buffer[0x10100], 0xAB);
  EXPECT_EQ(buffer[0x10101], 0xCD);
}

// These calls have to succeed without touching the driver, so callers need not treat this protocol
// specially.
TEST_F(CanRig, Can00NeedsNoPagesAndNoSynchronisation) {
  start("CAN_00", "ZC4064CA");
  EXPECT_TRUE(engine().selectPage(1));
  EXPECT_TRUE(engine().selectMemoryPage(0, 0));
  EXPECT_TRUE(engine().syncTarget());
  EXPECT_EQ(takeCalls(), Calls{});
}

// Level 2 is sent as 714 02 05 02, although this test has opened no node. Level 9 has no entry and
// is refused.
TEST_F(CanRig, SecurityLevelsAndTheIspModeAreFramesOfTheTable) {
  start("CAN_00", "ZC4064CA");
  reply("714 00");
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 2), 1);
  EXPECT_EQ(takeCalls(), (Calls{"WriteCAN 714020502", "ReadCAN 1000"}));
  EXPECT_EQ(thrownBy([&] { engine().setSecurityLevel(test::memory(), 9); }), asStatus(COMMAND_NOT_FOUND));
  reply("710 02 0701");
  // Entering the mode is a node selection: 7 goes out as the node and the 01 in the reply opens
  // it, while the second argument leaves no trace in the frame.
  engine().enterIspMode(7, 123);
  EXPECT_TRUE(engine().nodeOpen());
  EXPECT_EQ(takeFrames(), Calls{"7100107"});
}

// One refusal as protected and one as foreign have to give one line each.
TEST_F(CanRig, ProtectedRepliesAreToldOnStandardOutputInDebugMode) {
  start("CAN_00", "ZC4064CA");
  ispSetDebugMode(1);
  CapturedFd out(1);
  reply("716 00");
  EXPECT_EQ(thrownBy([&] { engine().execCmd("7140201FF", 0, 1000, false, true); }), asStatus(DEVICE_PROTECTED_3));
  reply("715 00");
  EXPECT_EQ(thrownBy([&] { engine().execCmd("7140201FF", 0, 1000, false, true); }), asStatus(CAN_ID_INVALID));
  const std::string text = out.take();
  ispSetDebugMode(0);
  // Between the frame log's lines, which go to standard output too.
  std::size_t lines = 0;
  // The search resumes one character after the last match began, so the line break that ends one
  // message can also serve as the start of the next.
  for (auto at = text.find("\ncheckTargetReply error\n"); at != std::string::npos;
       at = text.find("\ncheckTargetReply error\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2U) << text;
}

// The new value has to reach two places: the driver's receive filter, shown in decimal so that
// 0x42 is 66, and the host's protocol object, read back through JNI.
TEST_F(CanRig, CommandIdentifiersAreUpdatedThroughTheHostsTable) {
  start("CAN_01", "ZC5128CB");
  EXPECT_TRUE(engine().updateCmdsIds(0x42));
  EXPECT_EQ(takeCalls(), Calls{"UpdateRxFilter 66"});
  JNIEnv* e = env();
  jclass cls = e->GetObjectClass(host());
  jobject protocol = e->CallObjectMethod(host(), e->GetMethodID(cls, "getProtocol", "()Lcom/kavro/drev/Protocol;"));
  jclass protocolClass = e->GetObjectClass(protocol);
  EXPECT_EQ(e->CallIntMethod(protocol, e->GetMethodID(protocolClass, "getCanCmdsValue", "()I")), 0x42);
  e->DeleteLocalRef(protocolClass);
  e->DeleteLocalRef(protocol);
  e->DeleteLocalRef(cls);
  // A filter that the driver refuses gives false, not an exception.
  setResult("UpdateRxFilter", 0);
  EXPECT_FALSE(engine().updateCmdsIds(1));

  // A thread the virtual machine does not know is not attached for it.
  test::setError(PASS);
  Thrown thrown;
  // The failure is caught inside the thread, since an exception leaving it would end the process.
  // The join makes thrown readable afterwards.
  std::thread([&] { thrown = thrownBy([&] { engine().updateCmdsIds(3); }); }).join();
  EXPECT_EQ(thrown, asStatus(COMMAND_NOT_FOUND));
  EXPECT_EQ(canStoredCode(), PASS) << "not stored";
}

// A block takes three exchanges in a fixed order: the start with the range, the data, and a read
// of the same range to compare with the buffer. The replies must be queued in that order.
TEST_F(CanRig, Can02ReadsBackEachBlockItPrograms) {
  start("CAN_02", "ZC4032CC");
  openNode();
  for (int i = 0; i < 4; ++i) buffer[0x10 + i] = i + 1;
  reply("711 00");
  reply("712 00");
  reply("713 04 01020304");
  engine().programData(test::image(), 0, 0x10, 0x13);
  EXPECT_EQ(takeFrames(), (Calls{"711050000100013", "7120401020304", "713050000100013"}));
}

// The last byte comes back as FF instead of 04, so only address 0x13 is repaired. A repair is four
// exchanges: the start twice, one data byte and a read of that address.
TEST_F(CanRig, Can02RepairsAByteThatDidNotTake) {
  start("CAN_02", "ZC4032CC");
  openNode();
  for (int i = 0; i < 4; ++i) buffer[0x10 + i] = i + 1;
  for (const char* frame : {"711 00", "712 00", "713 04 010203FF",  // the block, 0x12 wrong
                            "711 00", "711 00", "712 00", "713 01 04"}) {
    reply(frame);
  }
  engine().programData(test::image(), 0, 0x10, 0x13);
  EXPECT_EQ(takeFrames(), (Calls{"711050000100013", "7120401020304", "713050000100013", "711050000130013",
                                 "711050000130013", "7120104", "713050000130013"}));
  // A difference that was repaired leaves no error behind.
  EXPECT_EQ(canStoredCode(), PASS);
}

// The limit applies to a byte that keeps reading back FF where 5A is wanted. The block takes 3
// frames and each repair 4, so 3 + 4 * 4 = 19 go out before VERIFY_FAIL names address 00020.
TEST_F(CanRig, Can02FailsAByteThatNeverTakesAfterFourRepairs) {
  start("CAN_02", "ZC4032CC");
  openNode();
  selectBuffer(1);
  buffer[0x20] = 0x5A;
  for (const char* frame : {"711 00", "712 00", "713 01 FF"}) reply(frame);
  for (int repair = 0; repair < 4; ++repair) {
    for (const char* frame : {"711 00", "711 00", "712 00", "713 01 FF"}) reply(frame);
  }
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0x20, 0x20); }), asStatus(VERIFY_FAIL));
  EXPECT_EQ(engine().getLastResult(), "00020");
  EXPECT_EQ(takeFrames().size(), 3U + 4U * 4U) << "the block, then four repairs, and no more";

  // The next block starts afresh.
  buffer[0x21] = 0x11;
  for (const char* frame : {"711 00", "712 00", "713 01 11"}) reply(frame);
  // The failed byte before it must not use up this block's repairs nor be tried again, so exactly
  // three frames follow.
  engine().programData(test::image(), 0, 0x21, 0x21);
  EXPECT_EQ(takeFrames().size(), 3U);
}

TEST_F(CanRig, Can02RepairsSeveralBytesOneAfterTheOther) {
  start("CAN_02", "ZC4032CC");
  openNode();
  // The buffer must differ from the FF of the read-back, or there would be nothing to repair.
  for (int i = 0; i < 8; ++i) buffer[i] = 0;
  reply("711 00");
  reply("712 00");
  reply("713 08 FFFFFFFFFFFFFFFF");  // none took
  // The eight rounds of replies are identical, so the order of the repairs shows only in the
  // frames sent.
  for (int i = 7; i >= 0; --i) {
    for (const char* frame : {"711 00", "711 00", "712 00", "713 01 00"}) reply(frame);
  }
  engine().programData(test::image(), 0, 0, 7);
  const auto frames = takeFrames();
  // The block takes 3 frames and eight repairs take 4 each, 35 in all. The first repair is for
  // address 7 and the last read is of address 0.
  ASSERT_EQ(frames.size(), 3U + 8U * 4U);
  EXPECT_EQ(frames[3], "711050000070007") << "last in, first out";
  EXPECT_EQ(frames.back(), "713050000000000");
}

}  // namespace
}  // namespace kv::test
