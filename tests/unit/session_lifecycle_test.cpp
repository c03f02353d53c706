// The session's objects without a virtual machine: this program runs under
// LeakSanitizer, which sees every object a second start or an exit fails to
// release.
#include <gtest/gtest.h>

#include "comm/comm_port.h"
#include "frame/entry.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"

namespace kv {
namespace {

// Checks when the objects of the one shared session are created, replaced and released, and what
// the entry points return while some of them are absent. The engine here does nothing but count
// its deletions, so a test can tell a kept engine from a released one. The fixture clears the
// session after each test, because startJavaSession, ispExit and the entry points all work on the
// same session() object.
class CountingProtocol : public Cprotocol {
 public:
  explicit CountingProtocol(int& deleted) : Cprotocol(session().commands, session().report), deleted_(deleted) {}
  ~CountingProtocol() override { ++deleted_; }
  bool selectMemoryPage(std::int32_t, std::int32_t) override { return true; }
  bool selectPage(std::int32_t) override { return true; }
  bool syncTarget() override { return true; }
  bool blankCheckDevice(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) override { return true; }
  void programData(const Image&, std::int32_t, std::uint32_t, std::uint32_t) override {}
  void readMemory(const Image&, std::int32_t, std::uint32_t, std::uint32_t, bool) override {}
  void execCmd(const std::string&, std::uint8_t, std::uint16_t, bool, bool) override {}
  void startApplication(const std::string&) override {}
  std::int32_t setSecurityLevel(const MemoryIndex&, std::int32_t) override { return 1; }

 private:
  int& deleted_;
};

class SessionLifecycle : public testing::Test {
 protected:
  // The session outlives a single test, and a register left behind would break the test that
  // asserts there is none at its start. The engine is reset separately from the rest.
  void TearDown() override {
    endSession();
    session().protocol.reset();
  }
};

TEST_F(SessionLifecycle, StartCreatesThePortAndAFreshRegister) {
  startJavaSession(nullptr, nullptr, nullptr, true);
  auto& s = session();
  ASSERT_TRUE(s.commPort);
  ASSERT_TRUE(s.errorManager);
  EXPECT_EQ(s.errorManager->getLastError(), PASS);
  EXPECT_FALSE(s.errorManager->isDebugMode());
  EXPECT_TRUE(s.javaDataLog);
}

TEST_F(SessionLifecycle, ASecondStartReplacesAndReleasesTheObjects) {
  startJavaSession(nullptr, nullptr, nullptr, false);
  auto& s = session();
  // Marks the first register with an error and debug mode, so that PASS and false further down can
  // only come from a fresh start.
  s.errorManager->setError(TIMEOUT_ERROR);
  s.errorManager->setDebugMode(true);
  const CcommPort* firstPort = s.commPort.get();
  startJavaSession(nullptr, nullptr, nullptr, false);
  EXPECT_NE(s.commPort.get(), firstPort);
  EXPECT_EQ(s.errorManager->getLastError(), PASS);
  EXPECT_FALSE(s.errorManager->isDebugMode()) << "every start begins with debug mode off";
}

TEST_F(SessionLifecycle, ExitDeletesPortAndRegisterButKeepsTheEngine) {
  int deleted = 0;
  startJavaSession(nullptr, nullptr, nullptr, false);
  session().protocol = std::make_unique<CountingProtocol>(deleted);
  ispExit();
  EXPECT_FALSE(session().commPort);
  EXPECT_FALSE(session().errorManager);
  EXPECT_TRUE(session().protocol);
  EXPECT_EQ(deleted, 0);
  ispExit();  // a second exit finds nothing to delete
  EXPECT_EQ(deleted, 0);
}

TEST_F(SessionLifecycle, AReplacedEngineIsDeleted) {
  int deleted = 0;
  session().protocol = std::make_unique<CountingProtocol>(deleted);
  session().protocol = std::make_unique<CountingProtocol>(deleted);
  // The second engine is built before the assignment deletes the first, so the count is 1 here and
  // reaches 2 only with the reset.
  EXPECT_EQ(deleted, 1);
  session().protocol.reset();
  EXPECT_EQ(deleted, 2);
}

TEST_F(SessionLifecycle, EntryPointsBeforeInitFailCleanly) {
  ASSERT_FALSE(session().errorManager);
  // The first argument of guardEntry is what the caller gets when the body fails. With no register
  // yet there is nowhere to keep a code, and ispGetLastError() still has to answer, with 0.
  EXPECT_EQ(guardEntry(0, [] { return requirePort().close() ? 1 : 0; }), 0);
  EXPECT_EQ(guardEntry(0, [] { return requireProtocol().syncTarget() ? 1 : 0; }), 0);
  // At once, without the sequence's waits.
  EXPECT_EQ(ispSetAutoIsp(1, 1), 0);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_setAutoIsp(nullptr, nullptr, JNI_TRUE, JNI_FALSE));
  EXPECT_EQ(ispGetLastError(), 0);
}

TEST_F(SessionLifecycle, AnEntryPointNeedingAnEngineReportsItsAbsence) {
  startJavaSession(nullptr, nullptr, nullptr, false);
  // A start brings the port and the register but no engine. The same call as before the start
  // again yields 0, but now the reason is kept and can be read as a code and as text.
  EXPECT_EQ(guardEntry(0, [] { return requireProtocol().syncTarget() ? 1 : 0; }), 0);
  EXPECT_EQ(ispGetLastError(), PROTOCOL_NOT_FOUND);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Protocol does not exist.");
}

}  // namespace
}  // namespace kv
