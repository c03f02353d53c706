// The on-chip-debug programmer's dialogue through the C functions, the real
// serial module and a simulated box on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "comm/select_driver.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "sim/ocd_box.h"
#include "sim/pty_target.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using Commands = std::vector<std::string>;
using Fault = sim::OcdBox::Fault;

// A command as the box receives it, line end included, and how the box is to answer it the next
// time.
struct BoxFault {
  std::string command;
  Fault fault;
};

class Ocd : public testing::Test {
 protected:
  // The driver has to be chosen before commPort can be opened on the pseudo-terminal. box_ is
  // taken before the move because line_ owns the box afterwards. If an assertion here fails,
  // GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    host_ = startSession();
    ASSERT_TRUE(test::selectDriver(1)) << "the serial module";
    auto box = std::make_unique<sim::OcdBox>();
    box_ = box.get();
    line_ = std::make_unique<sim::PtyTarget>(std::move(box));
    ASSERT_TRUE(session().commPort->openRs232(line_->path(), 115200, 0, 8, 0));
    // The box's own waits run up to ten seconds; a second is plenty on a pty.
    session().commPort->setTimeout(1, true);
    test::setError(PASS);
  }
  // The session ends while the line its port was opened on still exists; resetting line_ then
  // destroys the box, and box_ must not be used after that.
  void TearDown() override {
    endSession();
    line_.reset();
    env()->DeleteGlobalRef(host_);
  }

  // The box takes commands while the test runs, so box_ is touched only inside withModel, here and
  // in the helpers below.
  void fault(const std::vector<BoxFault>& faults) {
    line_->withModel([&](sim::TargetModel&) {
      for (const auto& f : faults) box_->answerNext(f.command, f.fault);
      return 0;
    });
  }
  // The commands the box has taken, once at least `count` arrived (or after
  // a generous wait).
  Commands commands(std::size_t count = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      Commands taken = line_->withModel([&](sim::TargetModel&) { return box_->commands(); });
      if (taken.size() >= count || std::chrono::steady_clock::now() > deadline) return taken;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool running() {
    return line_->withModel([&](sim::TargetModel&) { return box_->targetRunning(); });
  }

  jobject host_ = nullptr;
  sim::OcdBox* box_ = nullptr;
  std::unique_ptr<sim::PtyTarget> line_;
};

// The prefixes are plain character pointers, so one operand of each + in the tables must be a
// std::string; the messages are strings for that.
constexpr const char* kInit = "OCD Init Message: ";
constexpr const char* kStart = "CcommandManager::startOcd Message: ";
const std::string kNoDebug = "Debug command sent. Did not get the OCD prompt.\n";
const std::string kUnknown = "Unknown OCD target; possible targets are: R51, C51, M51, LINK and LP.\n";
const std::string kNoConnection = "Connection command sent. Did not get the OCD prompt.\n";
const std::string kNoQuit = "Quit command sent. Did not get the OCD prompt.\n";

struct InitCase {
  const char* name;
  const char* target;
  std::vector<BoxFault> faults;
  int result;
  Commands sent;
  std::string boxes;
};

class InitOcd : public Ocd, public testing::WithParamInterface<InitCase> {};

TEST_P(InitOcd, FollowsTheDialogue) {
  const InitCase& c = GetParam();
  fault(c.faults);
  CapturedFd err(2);
  EXPECT_EQ(ispInitOcd(c.target), c.result);
  EXPECT_EQ(err.take(), c.boxes);
  EXPECT_EQ(commands(c.sent.size()), c.sent);
  EXPECT_EQ(ispGetLastError(), c.result == 1 ? PASS : OCD_ERROR);
}

// A good dialogue is debug, C with the target's letter, Q and the escape: R51 gives "C R", LP "C
// L", LINK "C K". A missing prompt after debug ends it there. A failed connection still goes on to
// Q and the escape, even when Q fails too, while a failed Q after a good connection leaves the
// escape out.
INSTANTIATE_TEST_SUITE_P(
    Table, InitOcd,
    testing::Values(
        InitCase{"Connects", "R51", {}, 1, {"debug\n", "C R\n", "Q\n", "~"}, ""},
        // The target name is compared in upper case.
        InitCase{"LowerCase", "lp", {}, 1, {"debug\n", "C L\n", "Q\n", "~"}, ""},
        InitCase{"Link", "Link", {}, 1, {"debug\n", "C K\n", "Q\n", "~"}, ""},
        InitCase{"C51", "C51", {}, 1, {"debug\n", "C C\n", "Q\n", "~"}, ""},
        // The escape's answer is not looked at.
        InitCase{"EscapeUnanswered", "M51", {{"~", Fault::silence}}, 1, {"debug\n", "C M\n", "Q\n", "~"}, ""},
        // "debug" has gone out before the target is looked up.
        InitCase{"UnknownTarget", "Z80", {}, 0, {"debug\n"}, kInit + kUnknown},
        InitCase{"EmptyTarget", "", {}, 0, {"debug\n"}, kInit + kUnknown},
        InitCase{"NoDebugPrompt", "R51", {{"debug\n", Fault::silence}}, 0, {"debug\n"}, kInit + kNoDebug},
        InitCase{"DebugGarbage", "R51", {{"debug\n", Fault::garbage}}, 0, {"debug\n"}, kInit + kNoDebug},
        // Without a connection the box is still told to quit and left.
        InitCase{"NoConnectionPrompt",
                 "R51",
                 {{"C R\n", Fault::silence}},
                 0,
                 {"debug\n", "C R\n", "Q\n", "~"},
                 kInit + kNoConnection},
        InitCase{"NoConnectionNorQuitPrompt",
                 "R51",
                 {{"C R\n", Fault::garbage}, {"Q\n", Fault::silence}},
                 0,
                 {"debug\n", "C R\n", "Q\n", "~"},
                 kInit + kNoConnection + kInit + kNoQuit},
        InitCase{"NoQuitPrompt", "C51", {{"Q\n", Fault::garbage}}, 0, {"debug\n", "C C\n", "Q\n"}, kInit + kNoQuit}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  const char* target;
  std::vector<BoxFault> faults;
  Commands sent;
  std::string boxes;
  // Whether the box reports its target running at the end, which takes a dialogue that got as far
  // as G.
  bool running;
};

class StartOcd : public Ocd, public testing::WithParamInterface<StartCase> {};

TEST_P(StartOcd, FollowsTheDialogueAndStoresNoCode) {
  const StartCase& c = GetParam();
  fault(c.faults);
  test::setError(TIMEOUT_ERROR);  // an earlier code, to show that none is stored
  CapturedFd err(2);
  ispStartOcdProgrammer(c.target);
  EXPECT_EQ(err.take(), c.boxes);
  // Waiting for the whole dialogue comes first: running() is meaningful once the box has taken G.
  const Commands sent = commands(c.sent.size());
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(running(), c.running);
  EXPECT_EQ(ispGetLastError(), TIMEOUT_ERROR);
}

// Here an escape comes first and no Q is sent; the first missing prompt after it stops the
// dialogue, with no closing escape. The debug and X 00 failures carry the kStart prefix, the
// unknown target and the failed connection the kInit one.
INSTANTIATE_TEST_SUITE_P(
    Table, StartOcd,
    testing::Values(
        // Only the M51 gets "X 00".
        StartCase{"R51", "R51", {}, {"~", "debug\n", "C R\n", "G\n", "~"}, "", true},
        StartCase{"M51", "m51", {}, {"~", "debug\n", "C M\n", "X 00\n", "G\n", "~"}, "", true},
        // The first escape's answer is not looked at.
        StartCase{
            "FirstEscapeUnanswered", "LP", {{"~", Fault::silence}}, {"~", "debug\n", "C L\n", "G\n", "~"}, "", true},
        StartCase{"NoDebugPrompt", "R51", {{"debug\n", Fault::silence}}, {"~", "debug\n"}, kStart + kNoDebug, false},
        StartCase{"UnknownTarget", "R52", {}, {"~", "debug\n"}, kInit + kUnknown, false},
        StartCase{"NoConnectionPrompt",
                  "LINK",
                  {{"C K\n", Fault::garbage}},
                  {"~", "debug\n", "C K\n"},
                  kInit + kNoConnection,
                  false},
        StartCase{"NoResetPrompt",
                  "M51",
                  {{"X 00\n", Fault::silence}},
                  {"~", "debug\n", "C M\n", "X 00\n"},
                  std::string(kStart) + "X 00 command sent. Did not get the OCD prompt.\n",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ocd, ExitReportsWhetherTheEscapeWasAnswered) {
  EXPECT_EQ(ispExitOcdProgrammer(), 1);
  // A silent box costs the full time-out of one second set in SetUp before the 0 comes back.
  fault({{"~", Fault::silence}});
  EXPECT_EQ(ispExitOcdProgrammer(), 0);
  // Any answer counts, prompt or not.
  fault({{"~", Fault::garbage}});
  EXPECT_EQ(ispExitOcdProgrammer(), 1);
  EXPECT_EQ(commands(3), (Commands{"~", "~", "~"}));
  EXPECT_EQ(ispGetLastError(), PASS);
}

TEST(OcdWithoutSession, FailsWithoutTouchingAnything) {
  // Without a fixture the test ends any session itself, whatever ran before it.
  endSession();
  EXPECT_EQ(ispInitOcd("R51"), 0);
  ispStartOcdProgrammer("R51");
  EXPECT_EQ(ispExitOcdProgrammer(), 0);
  // With no session a null target gets the same 0.
  EXPECT_EQ(ispInitOcd(nullptr), 0);
}

}  // namespace
}  // namespace kv::test
