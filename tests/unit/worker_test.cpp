// The worker mechanism without a virtual machine: results, time-outs, the
// abandonment of a late block worker, the line kept for one user, the stop
// request. Also built alone under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "frame/failure.h"
#include "frame/status.h"
#include "frame/worker.h"
#include "session/session.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A stand-in for a driver call that waits on the line until it is let go.
class Line {
 public:
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Inside a DriverCall, as the port makes it.
  int wait() {
    return throughDriver(session().report, [&] {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 30s, [&] { return released_; });
      return 1;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST(Workers, TheProgrammingWorkerReturnsItsBodysResultAndZeroForAThrownCode) {
  EXPECT_EQ(runWorker([] { return 7; }), 7);
  EXPECT_EQ(runWorker([]() -> int { throw STATUS{TIMEOUT_ERROR}; }), 0);
  EXPECT_EQ(runWorker([]() -> int { throw 3; }), 0);
}

TEST(Workers, ABlockWorkerReportsDoneOrFailed) {
  int seen = 0;
  EXPECT_EQ(runBlockWorker([&] { seen = 1; }), BlockOutcome::done);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(runBlockWorker([] { throw STATUS{VERIFY_FAIL}; }), BlockOutcome::failed);
  EXPECT_EQ(lateWorkers(), 0);
}

TEST(Workers, ALateBlockWorkerIsAbandonedAndTouchesNothingAfterItsDriverCall) {
  auto line = std::make_shared<Line>();
  auto afterTheLine = std::make_shared<std::atomic<bool>>(false);
  const auto outcome = runBlockWorker(
      [line, afterTheLine] {
        line->wait();
        afterTheLine->store(true);  // what an engine would do with the reply
      },
      100ms);
  EXPECT_EQ(outcome, BlockOutcome::timedOut);
  EXPECT_EQ(lateWorkers(), 1);

  line->release();
  ASSERT_TRUE(awaitLateWorkers(30s));
  EXPECT_EQ(lateWorkers(), 0);
  EXPECT_FALSE(afterTheLine->load()) << "the late worker went on after its caller gave up";
}

TEST(Workers, TheNextUseOfTheLineWaitsForALateWorkerOrFailsWithNine) {
  auto line = std::make_shared<Line>();
  ASSERT_EQ(runBlockWorker([line] { line->wait(); }, 50ms), BlockOutcome::timedOut);

  // Still on the line: a short wait gives up with a code.
  try {
    requireNoLateWorker(session().report, 50ms);
    ADD_FAILURE() << "went on while a late worker holds the line";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, CANNOT_EXECUTE_COMMAND);
  }
  // A driver call from another thread waits until the late worker is gone.
  std::atomic<bool> called{false};
  std::thread next([&] {
    throughDriver(session().report, [&] {
      called = true;
      return 1;
    });
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(called.load());
  line->release();
  next.join();
  EXPECT_TRUE(called.load());
  EXPECT_EQ(lateWorkers(), 0);
}

TEST(Workers, ABlockWorkerThatWaitsOnTheLineStillEndsNormallyWhenInTime) {
  auto line = std::make_shared<Line>();
  std::thread releaser([line] {
    std::this_thread::sleep_for(20ms);
    line->release();
  });
  std::atomic<bool> after{false};
  EXPECT_EQ(runBlockWorker([&] {
              line->wait();
              after = true;
            }),
            BlockOutcome::done);
  releaser.join();
  EXPECT_TRUE(after.load());
}

// The blocks of one operation: one thread, set up once, each block with its
// own outcome.
TEST(Workers, ARunnersBlocksShareOneThreadSetUpOnce) {
  std::atomic<int> setUps{0};
  std::vector<std::thread::id> threads;
  {
    BlockRunner runner([&](const std::function<void()>& serve) {
      ++setUps;
      serve();
    });
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(runner.run([&] { threads.push_back(std::this_thread::get_id()); }), BlockOutcome::done);
    }
    EXPECT_EQ(runner.run([] { throw STATUS{VERIFY_FAIL}; }), BlockOutcome::failed);
    EXPECT_EQ(runner.run([&] { threads.push_back(std::this_thread::get_id()); }), BlockOutcome::done)
        << "a failed block leaves the runner serving";
  }
  EXPECT_EQ(setUps.load(), 1);
  ASSERT_EQ(threads.size(), 4U);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(lateWorkers(), 0);
}

// A block that outlives its wait is abandoned as a block worker is, and the
// runner gives no other block to its thread.
TEST(Workers, ARunnerWithAnAbandonedBlockServesNoOther) {
  auto line = std::make_shared<Line>();
  auto afterTheLine = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> ran{0};
  {
    BlockRunner runner;
    EXPECT_EQ(runner.run([&] { ++ran; }), BlockOutcome::done);
    EXPECT_EQ(runner.run(
                  [line, afterTheLine] {
                    line->wait();
                    afterTheLine->store(true);
                  },
                  50ms),
              BlockOutcome::timedOut);
    EXPECT_EQ(lateWorkers(), 1);
    EXPECT_EQ(runner.run([&] { ++ran; }), BlockOutcome::notStarted);
  }
  line->release();
  ASSERT_TRUE(awaitLateWorkers(30s));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(afterTheLine->load()) << "the late block went on after its caller gave up";
}

TEST(Workers, AStopRequestSetsTheFlagOnItsOwnThreadAndIsTakenOnce) {
  session().stopRequested = 0;
  EXPECT_FALSE(session().takeStopRequest());
  requestStop();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (session().stopRequested == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(session().takeStopRequest());
  EXPECT_FALSE(session().takeStopRequest());
}

TEST(Workers, ProgressAndTheHighestAddressAreReadWhileAWorkerWritesThem) {
  auto& s = session();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      (void)s.taskCompletionPercent.load();
      (void)s.currHiAddr.load();
    }
  });
  EXPECT_EQ(runWorker([&] {
              for (int i = 0; i <= 100; ++i) {
                s.taskCompletionPercent = i;
                s.currHiAddr = static_cast<std::uint32_t>(i);
              }
              return 1;
            }),
            1);
  stop = true;
  reader.join();
  EXPECT_EQ(s.currHiAddr.load(), 100U);
}

}  // namespace
}  // namespace kv
