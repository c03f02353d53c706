// The session's start and end through the JNI door, and the Java calling
// discipline, against the real Java host layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/log.h"
#include "host/java.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Starts a session with a Java host object, ends it through ispExit, the JNI quit or endSession,
// and checks what remains in the session, the log file and the host. The fixture gives each test a
// fresh session. Failure tests use failOn to make a host method throw, then check that the
// exception is cleared and, outside exit, becomes JVM_ERROR. Tests of logging to Java replace the
// fixture's session with one started for that, and a last group checks how JNI methods report
// errors with and without a session.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Owns host_, a global reference. A test that starts another session must delete the old reference
// and store the new one here, because TearDown releases whatever host_ holds.
class Session : public testing::Test {
 protected:
  void SetUp() override { host_ = test::startSession(); }
  void TearDown() override {
    // Failures set through failOn are cleared first, so that none is still armed while the session
    // ends. The reference goes last, since this call needs it.
    test::callVoid(host_, "clearFailures");
    endSession();
    test::env()->DeleteGlobalRef(host_);
  }
  jobject host_ = nullptr;
};

TEST_F(Session, InitRecordsTheVmAndTheHostAndCreatesPortAndRegister) {
  auto& s = session();
  EXPECT_EQ(s.javaVm, test::jvm());
  ASSERT_NE(s.hostObject, nullptr);
  // Two JNI references to one object may differ as pointers, so identity has to be asked of the
  // virtual machine.
  EXPECT_TRUE(test::env()->IsSameObject(s.hostObject, host_));
  EXPECT_TRUE(s.commPort);
  ASSERT_TRUE(s.errorManager);
  EXPECT_EQ(s.errorManager->getLastError(), PASS);
  EXPECT_FALSE(s.javaDataLog);
}

TEST_F(Session, ExitInDebugModeLogsItsBannerClosesTheFileAndAsksTheHost) {
  // The process id keeps test programs that run at the same time from sharing a file.
  const fs::path log = fs::temp_directory_path() / ("kv-exit-" + std::to_string(::getpid()) + ".log");
  session().logFile.open(log);
  session().errorManager->setDebugMode(true);
  test::CapturedFd out(1);
  ispExit();
  // The banner goes to standard output and to the open log file, so it has to be written before
  // exit closes that file.
  EXPECT_EQ(out.take(), "\n***** ispExit *****\n");
  EXPECT_FALSE(session().logFile.is_open());
  EXPECT_EQ(readFile(log), "\n***** ispExit *****\n");
  EXPECT_FALSE(session().commPort);
  EXPECT_FALSE(session().errorManager);
  EXPECT_EQ(test::callInt(host_, "closeLogFileCalls"), 1);
  fs::remove(log);
}

TEST_F(Session, ExitWithDebugModeOffLeavesTheLogFileOpen) {
  const fs::path log = fs::temp_directory_path() / ("kv-open-" + std::to_string(::getpid()) + ".log");
  session().logFile.open(log);
  ispExit();
  // Exit closes the file only in debug mode, which this test does not turn on. The test therefore
  // closes it itself before removing it.
  EXPECT_TRUE(session().logFile.is_open());
  session().logFile.close();
  fs::remove(log);
}

TEST_F(Session, ASecondExitOnlyAsksTheHostToCloseItsLog) {
  ispExit();
  ispExit();
  // The count of 2 shows that the host object is still reachable after the first exit, although
  // the port and the error manager are gone by then.
  EXPECT_EQ(test::callInt(host_, "closeLogFileCalls"), 2);
}

TEST_F(Session, AJavaFailureDuringExitIsPrintedAndGoesNoFurther) {
  test::callVoidWithString(host_, "failOn", "closeLogFile");
  test::CapturedFd err(2);
  ispExit();
  EXPECT_NE(err.take().find("closeLogFile"), std::string::npos) << "the exception is described";
  EXPECT_EQ(test::takeJavaException(), "") << "nothing left pending for the host";
  // The failing host call does not cut the exit short: the error manager is released all the same.
  EXPECT_FALSE(session().errorManager);
}

TEST_F(Session, AJavaExceptionBecomesCode58) {
  test::callVoidWithString(host_, "failOn", "getProtocol");
  // Marker values, so that any write to the outputs by the failing call would show.
  std::string command = "untouched";
  std::int32_t length = -1;
  test::CapturedFd err(2);
  try {
    test::fetchCommand("sync", command, length);
    // Reached only if the call returns normally; the failure has to arrive as a C++ exception that
    // carries the code.
    FAIL() << "fetchCommand returned";
  } catch (const Failure& failure) {
    const auto code = static_cast<STATUS>(failure.code);
    EXPECT_EQ(code, JVM_ERROR);
  }
  EXPECT_NE(err.take().find("getProtocol"), std::string::npos);
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Java Virtual Machine error.");
  EXPECT_EQ(command, "untouched");
  EXPECT_EQ(test::takeJavaException(), "");
}

TEST_F(Session, WithoutAVirtualMachineJavaIsSkipped) {
  // Hides the virtual machine from the session for this test. The pointer is put back at the end,
  // so that TearDown ends the session with the same one it was started with.
  JavaVM* vm = std::exchange(session().javaVm, nullptr);
  std::string command = "kept";
  std::int32_t length = 7;
  // With no machine the call returns without an error and leaves both outputs as they were,
  // whereas logText reports the skip by returning false.
  test::fetchCommand("sync", command, length);
  EXPECT_EQ(command, "kept");
  EXPECT_EQ(length, 7);
  EXPECT_FALSE(test::logText("lost\n"));
  session().javaVm = vm;
}

TEST_F(Session, TheSinkGoesToTheHostWhenTheSessionLogsToJava) {
  // The fixture's session does not log to Java, so it is ended and replaced by one started with
  // that switched on. The old host reference is deleted before host_ takes the new one.
  endSession();
  test::env()->DeleteGlobalRef(host_);
  host_ = test::startSession("com/kavro/drev/testing/RecordingDrev", true);
  test::CapturedFd out(1);
  EXPECT_TRUE(test::logText("one line\n"));
  // The text goes to the host instead of standard output, not to both.
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(test::callString(host_, "log"), "one line\n");
}

TEST_F(Session, AJavaFailureInTheSinkIsCode58) {
  endSession();
  test::env()->DeleteGlobalRef(host_);
  host_ = test::startSession("com/kavro/drev/testing/RecordingDrev", true);
  test::callVoidWithString(host_, "failOn", "dataLog");
  test::CapturedFd err(2);
  // The sink does not swallow a Java failure: it leaves logText as a Failure of the status form,
  // with the code already stored.
  EXPECT_EQ(test::thrownForm([&] { test::logText("x"); }), Failure::Form::status);
  err.take();
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
}

TEST_F(Session, QuitEndsTheSessionLikeExit) {
  Java_com_kavro_drev_Java2c_quit(test::env(), nullptr);
  EXPECT_FALSE(session().commPort);
  EXPECT_FALSE(session().errorManager);
  EXPECT_EQ(test::callInt(host_, "closeLogFileCalls"), 1);
}

// Uses no fixture, because it needs the state without a session; endSession clears one that an
// earlier test may have left.
TEST(BeforeInit, RaisingJniMethodsSayThereIsNoSession) {
  endSession();
  ASSERT_FALSE(session().errorManager);
  JNIEnv* env = test::env();
  EXPECT_EQ(Java_com_kavro_drev_Java2c_closePort(env, nullptr), JNI_FALSE);
  // The exception must be taken before the next call, because most JNI functions may not be used
  // while one is pending.
  EXPECT_EQ(test::takeJavaExceptionWithClass(),
            "java.lang.UnsatisfiedLinkError: No session: init has not been called.");
  Java_com_kavro_drev_Java2c_selectCommHardware(env, nullptr, 1);
  EXPECT_EQ(test::takeJavaExceptionWithClass(),
            "java.lang.UnsatisfiedLinkError: No session: init has not been called.");
  EXPECT_EQ(Java_com_kavro_drev_Java2c_setTimeOut(env, nullptr, 20), JNI_FALSE);
  EXPECT_EQ(test::takeJavaException(), "") << "methods that answer through their result do not raise";
}

// The exception class is the same as for a missing session, so Java code can tell the two apart
// only by the message.
TEST_F(Session, AFailureReachesJavaAsUnsatisfiedLinkErrorWithTheMessage) {
  Java_com_kavro_drev_Java2c_selectCommHardware(test::env(), nullptr, 12);
  EXPECT_EQ(test::takeJavaExceptionWithClass(), "java.lang.UnsatisfiedLinkError: Hardware does not exist.");
}

}  // namespace
}  // namespace kv
