// The JNI door's own rules, method by method, with an engine that answers as
// each case needs: what is thrown below a method never reaches the virtual
// machine, and each method's failure reaches Java in its own words.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "jni/java2c.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// What the engine does when an operation is called.
enum class Act { succeed, throwStatus, throwInt, throwOther };

// Stands in for a protocol engine: the overrides the cases look at record their arguments and then
// let perform() succeed or throw as act says. The page and sync overrides simply succeed, so that
// blank check and verify get as far as blankCheckDevice and readMemory.
class DoorEngine : public Cprotocol {
 public:
  DoorEngine() : Cprotocol(session().commands, session().report) {}
  Act act = Act::succeed;
  std::int32_t code = WRONG_TARGET_REPLY;
  std::int32_t nodeAnswer = 1;
  std::string lastCommand;
  std::uint8_t lastReplyLength = 0;
  std::uint16_t lastTimeout = 0;
  bool lastStore = false;
  bool lastRead = false;
  std::uint8_t lastNode = 0;
  std::int32_t lastCmdsIds = -1;
  std::string failAt;  // blank check and read: fail, with this address

  bool updateCmdsIds(std::int32_t value) override {
    lastCmdsIds = value;
    perform();
    return value != 0;
  }
  bool selectMemoryPage(std::int32_t, std::int32_t) override { return true; }
  bool selectPage(std::int32_t) override { return true; }
  bool syncTarget() override { return true; }
  // Fails by its return value, not by a throw: the code goes into the register and the address
  // into the result text. act plays no part here, so the blank check sees the same kind of failure
  // for each SuffixCase.
  bool blankCheckDevice(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) override {
    if (failAt.empty()) return true;
    test::setError(code);
    setLastResult(failAt);
    return false;
  }
  void programData(const Image&, std::int32_t, std::uint32_t, std::uint32_t) override {}
  void readMemory(const Image&, std::int32_t, std::uint32_t, std::uint32_t, bool) override {
    if (failAt.empty()) return;
    // The address has to be stored before perform(), which may leave by an exception; the caller
    // then finds both the code and the address.
    setLastResult(failAt);
    perform();
  }
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override {
    lastCommand = command;
    lastReplyLength = replyLength;
    lastTimeout = timeoutMs;
    lastStore = storeResult;
    lastRead = readReply;
    perform();
    if (storeResult) setLastResult("3C");
  }
  void startApplication(const std::string& command) override {
    lastCommand = command;
    perform();
  }
  std::int32_t selectCanNode(std::uint8_t node) override {
    lastNode = node;
    perform();
    return nodeAnswer;
  }
  std::int32_t setSecurityLevel(const MemoryIndex&, std::int32_t) override { return 1; }

 private:
  // throwStatus and throwInt carry a code in two different C++ types, since the door has to catch
  // both. throwOther carries no code at all, so what the register held before the call remains the
  // only thing to report.
  void perform() const {
    switch (act) {
      case Act::succeed:
        return;
      case Act::throwStatus:
        test::raise(static_cast<STATUS>(code));
      case Act::throwInt:
        test::raiseInt(code);
      case Act::throwOther:
        throw std::runtime_error("not a code");
    }
  }
};

class Door : public testing::Test {
 protected:
  // The session comes first because the engine's constructor reads its commands and report.
  // engine_ is taken before the move, since the session owns the engine afterwards; once a case
  // resets session().protocol, engine_ must not be used.
  void SetUp() override {
    host_ = startSession("com/kavro/drev/testing/RecordingDrev", true);
    auto engine = std::make_unique<DoorEngine>();
    engine_ = engine.get();
    session().protocol = std::move(engine);
  }
  // The engine goes before the session whose commands and report it was built with. Resetting an
  // already empty pointer does nothing, so cases may drop the engine themselves.
  void TearDown() override {
    session().protocol.reset();
    endSession();
    env()->DeleteGlobalRef(host_);
  }

  jstring text(const char* value) {
    jstring made = env()->NewStringUTF(value);
    strings_.push_back(made);
    return made;
  }
  // The values are chosen to show the narrowing: 200 does not fit a signed Java byte and arrives
  // as -56, and 70000 does not fit 16 bits. The last two arguments ask to store the result and not
  // to read a reply.
  jboolean execCmd(jstring command) {
    return Java_com_kavro_drev_Java2c_execCmd(env(), nullptr, command, static_cast<jbyte>(200), 70000, 1, 0);
  }
  std::string log() { return callString(host_, "log"); }
  void clearLog() { callVoid(host_, "clearLog"); }

  jobject host_ = nullptr;
  DoorEngine* engine_ = nullptr;
  std::vector<jstring> strings_;
};

TEST_F(Door, ExecCmdHandsTheEngineTheFiveValues) {
  EXPECT_TRUE(execCmd(text(":0100000004FB")));
  EXPECT_EQ(takeJavaException(), "");
  EXPECT_EQ(engine_->lastCommand, ":0100000004FB");
  // -56 read as an unsigned byte is 256 - 56 = 200 again; a sign extension would show here.
  EXPECT_EQ(engine_->lastReplyLength, 200) << "the Java byte is the reply length, unsigned";
  // 70000 - 65536 leaves 4464.
  EXPECT_EQ(engine_->lastTimeout, 70000 & 0xFFFF) << "the engine's time-out is 16 bits";
  EXPECT_TRUE(engine_->lastStore);
  EXPECT_FALSE(engine_->lastRead);
}

TEST_F(Door, ExecCmdWithANullCommandSaysTheXmlFileIsProbablyWrong) {
  test::setError(TIMEOUT_ERROR);
  EXPECT_FALSE(execCmd(nullptr));
  EXPECT_EQ(takeJavaExceptionWithClass(),
            "java.lang.UnsatisfiedLinkError: Null command passed to Java2c_execCmd. \nThe XML file is probably wrong.");
  EXPECT_EQ(engine_->lastCommand, "") << "nothing is sent";
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR) << "the register is not touched";
}

// Every way an engine gives up reaches Java as the register's message, and
// the code stays for the next call.
struct ThrowCase {
  Act act;
  std::int32_t code;
  const char* message;
};

class Thrown : public Door, public testing::WithParamInterface<ThrowCase> {};

// Runs one kind of failure through three Java methods and two C functions. The Java methods must
// raise the register's message; the C functions raise nothing and answer 0, leaving the code to be
// asked for.
TEST_P(Thrown, BecomesTheRegistersMessageInJava) {
  engine_->act = GetParam().act;
  engine_->code = GetParam().code;
  test::setError(FRAMING_ERROR);  // what a foreign exception leaves
  const char* message = GetParam().message;

  EXPECT_FALSE(execCmd(text("ABC")));
  EXPECT_EQ(takeJavaExceptionWithClass(), std::string("java.lang.UnsatisfiedLinkError: ") + message);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_startApplication(env(), nullptr, text(":00000001FF")));
  EXPECT_EQ(takeJavaException(), message);
  engine_->nodeAnswer = 0;
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 3));
  EXPECT_EQ(takeJavaException(), message);
  // The stub answers true for 5 when it does not throw, so this 0 can come only from the caught
  // exception.
  EXPECT_EQ(ispUpdateCmdsIds(5), 0);
  EXPECT_EQ(ispSelectCanNode(5), 0);
  // throwOther leaves the FRAMING_ERROR from above in place; the other kinds overwrite it with the
  // code they threw.
  EXPECT_EQ(test::lastError(), GetParam().act == Act::throwOther ? FRAMING_ERROR : GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Thrown,
                         testing::Values(ThrowCase{Act::throwStatus, WRONG_TARGET_REPLY, "Wrong target reply."},
                                         // The CAN engines' plain ints.
                                         ThrowCase{Act::throwInt, CANNOT_WRITE_PORT, "Cannot write to port."},
                                         ThrowCase{Act::throwOther, 0, "Framing error."}));

TEST_F(Door, StartApplicationHandsTheTextOverAndSucceedsQuietly) {
  test::setError(TIMEOUT_ERROR);
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_startApplication(env(), nullptr, text(":0200000301000000FA")));
  EXPECT_EQ(takeJavaException(), "");
  EXPECT_EQ(engine_->lastCommand, ":0200000301000000FA");
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR) << "success stores nothing";
}

TEST_F(Door, GetResultTakesTheTextAndEmptiesIt) {
  // The byte E9 alone is not valid UTF-8, so the text must be widened byte by byte into UTF-16
  // rather than decoded.
  engine_->setLastResult("A5\xE9");
  auto first = static_cast<jstring>(Java_com_kavro_drev_Java2c_getResult(env(), nullptr));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(env()->GetStringLength(first), 3);
  jchar last = 0;
  env()->GetStringRegion(first, 2, 1, &last);
  EXPECT_EQ(last, 0xE9) << "each byte is one character, whatever a target sent";
  EXPECT_EQ(engine_->getLastResult(), "");
  auto second = static_cast<jstring>(Java_com_kavro_drev_Java2c_getResult(env(), nullptr));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(env()->GetStringLength(second), 0);

  session().protocol.reset();
  auto none = static_cast<jstring>(Java_com_kavro_drev_Java2c_getResult(env(), nullptr));
  ASSERT_NE(none, nullptr) << "no engine: an empty text";
  EXPECT_EQ(env()->GetStringLength(none), 0);
  EXPECT_EQ(takeJavaException(), "");
}

TEST_F(Door, SelectCanNodeTellsAClosedNodeFromAFailure) {
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 0x1203));
  EXPECT_EQ(engine_->lastNode, 0x03) << "the low 8 bits";
  EXPECT_EQ(takeJavaException(), "");

  // With an answer other than 1 the register decides: CAN_NODE_CLOSED returns false quietly, while
  // TIMEOUT_ERROR becomes an exception. The stub leaves the register alone on success, so the code
  // set here is the one the door finds.
  engine_->nodeAnswer = 0;
  test::setError(CAN_NODE_CLOSED);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 4));
  EXPECT_EQ(takeJavaException(), "") << "a closed node is no exception";

  test::setError(TIMEOUT_ERROR);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 4));
  EXPECT_EQ(takeJavaException(), "Timeout error.");

  engine_->nodeAnswer = 2;  // only 1 means selected
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 4));
  EXPECT_EQ(takeJavaException(), "Timeout error.");
}

TEST_F(Door, TheCanCFunctionsLogTheirBannersAndCallTheEngine) {
  ispSetDebugMode(1);
  // The log is compared as a whole below, so what was logged up to now has to go.
  clearLog();
  EXPECT_EQ(ispUpdateCmdsIds(300), 1);
  EXPECT_EQ(engine_->lastCmdsIds, 300);
  EXPECT_EQ(ispUpdateCmdsIds(0), 0) << "the engine's false";
  engine_->nodeAnswer = 0;
  EXPECT_EQ(ispSelectCanNode(0x1FF), 0);
  EXPECT_EQ(engine_->lastNode, 0xFF);
  EXPECT_EQ(log(),
            "\n***** ispUpdateCmdsIds 300 *****\n\n***** ispUpdateCmdsIds 0 *****\n"
            "\n***** ispSelectCanNode ff *****\n");
}

TEST_F(Door, WithoutAnEngineTheMethodsReportCode8) {
  session().protocol.reset();
  EXPECT_FALSE(execCmd(text("ABC")));
  EXPECT_EQ(takeJavaException(), "Protocol does not exist.");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_startApplication(env(), nullptr, text("ABC")));
  EXPECT_EQ(takeJavaException(), "Protocol does not exist.");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 1));
  EXPECT_EQ(takeJavaException(), "Protocol does not exist.");
  EXPECT_EQ(ispUpdateCmdsIds(1), 0);
  EXPECT_EQ(test::lastError(), PROTOCOL_NOT_FOUND);
}

TEST_F(Door, OpeningTheLineBeforeTheProtocolFileReportsCode8WithoutAJavaTrace) {
  // A host that opens before reading the protocol file has no command table.
  session().protocol.reset();
  Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 1);
  ASSERT_EQ(takeJavaException(), "");
  // The capture begins after the driver is chosen, so that it holds what the two opening calls
  // write to standard error, where the virtual machine prints stack traces.
  CapturedFd err(2);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_openRs232Port(env(), nullptr, text("/dev/null"), 115200));
  EXPECT_EQ(takeJavaException(), "Protocol does not exist.");
  EXPECT_EQ(ispOpenRs232Port("/dev/null", 115200), 0);
  EXPECT_EQ(test::lastError(), PROTOCOL_NOT_FOUND);
  EXPECT_EQ(err.take(), "") << "no Java stack trace";
}

// The address suffixes of blankCheckMemory and verifyDevice, for the codes
// an engine leaves.
struct SuffixCase {
  Act act;
  std::int32_t code;
  const char* blankCheck;
  const char* verify;
};

class Suffixes : public Door, public testing::WithParamInterface<SuffixCase> {};

TEST_P(Suffixes, FollowEachMethodsRule) {
  callVoidWithString(host_, "parseXmlPartFile", "ZR4410PK");
  ASSERT_EQ(takeJavaException(), "");
  engine_->failAt = "01F40";
  engine_->act = GetParam().act;
  engine_->code = GetParam().code;
  // Here the code arrives through the register and a false return; verifyDevice below gets it as
  // an exception out of readMemory, with the address already in the result text.
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_blankCheckMemory(env(), nullptr));
  EXPECT_EQ(takeJavaException(), GetParam().blankCheck);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_verifyDevice(env(), nullptr, 0, 0xFF));
  EXPECT_EQ(takeJavaException(), GetParam().verify);
  EXPECT_EQ(test::lastError(), GetParam().code) << "the code stays for the next call";

  // The register still holds the failing code, so these successes show that the methods judge by
  // the engine's answer and not by an old code.
  engine_->failAt.clear();
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_blankCheckMemory(env(), nullptr));
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_verifyDevice(env(), nullptr, 0, 0xFF));
  EXPECT_EQ(takeJavaException(), "");
}

// The address follows a blank check message from either method, but a verify message only from
// verifyDevice; from the blank check that text ends at "fail at ". A time-out gets no address. The
// plain int gets one from verifyDevice alone, joined without a space.
INSTANTIATE_TEST_SUITE_P(
    Codes, Suffixes,
    testing::Values(
        SuffixCase{Act::throwStatus, BLANK_CHECK_FAIL, "Blank check fail at 0x01F40", "Blank check fail at 0x01F40"},
        SuffixCase{Act::throwStatus, VERIFY_FAIL, "Verify device fail at ", "Verify device fail at 0x01F40"},
        SuffixCase{Act::throwStatus, TIMEOUT_ERROR, "Timeout error.", "Timeout error."},
        // A CAN engine's plain int, with a message of its own.
        SuffixCase{Act::throwInt, CAN_NODE_CLOSED, "The CAN node is closed.", "The CAN node is closed.0x01F40"}));

TEST_F(Door, BeforeInitTheMethodsSayThereIsNoSession) {
  endSession();
  EXPECT_FALSE(execCmd(text("ABC")));
  EXPECT_EQ(takeJavaException(), "No session: init has not been called.");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 1));
  EXPECT_EQ(takeJavaException(), "No session: init has not been called.");
  // This getter still answers after the end, from the value that session() holds.
  EXPECT_EQ(Java_com_kavro_drev_Java2c_getCurrHiAddr(env(), nullptr), static_cast<jint>(session().currHiAddr.load()));
}

}  // namespace
}  // namespace kv::test
