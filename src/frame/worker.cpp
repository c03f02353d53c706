#include "frame/worker.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "frame/report.h"
#include "platform/thread.h"

namespace kv {

namespace {

// Who may be inside the engine: the worker, or its caller giving up. A mutex
// with a condition rather than a timed mutex, whose timed lock the thread
// sanitizer does not see.
class Lease {
 public:
  void lock() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return !held_; });
    held_ = true;
  }
  bool tryLockFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, limit, [&] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// A block worker's state, shared by its caller and its thread.
struct BlockState {
  std::function<void()> body;
  Lease lease;  // held by the worker while it is inside the engine
  std::atomic<bool> abandoned{false};
  bool ended = false;  // under gLateMutex
  bool failed = false;
};

// How long a caller that gives up waits for the lease: the worker lends it
// whenever it waits for the line, so only a body stuck outside the driver
// makes this run out; the worker is then abandoned all the same and stops at
// its next driver call.
constexpr std::chrono::milliseconds kLeaseWait{2000};

std::mutex gLateMutex;
std::condition_variable gLateEnded;
int gLate = 0;  // abandoned workers still running, under gLateMutex

// The block worker the calling thread runs, if any.
thread_local BlockState* tCurrentBlock = nullptr;

void runBlockBody(const std::shared_ptr<BlockState>& state) {
  bool failed = false;
  {
    std::unique_lock lease(state->lease);
    if (!state->abandoned) {
      tCurrentBlock = state.get();
      try {
        state->body();
      } catch (...) {
        failed = true;
      }
      tCurrentBlock = nullptr;
    }
    state->body = nullptr;
  }
  std::lock_guard lock(gLateMutex);
  state->failed = failed;
  state->ended = true;
  if (state->abandoned) {
    --gLate;
    gLateEnded.notify_all();
  }
}

}  // namespace

std::optional<int> runWorker(std::function<int()> body) {
  // The result is shared with the thread, so it stays valid however the wait
  // ends.
  auto result = std::make_shared<int>(0);
  auto thread = platform::Thread::start([result, body = std::move(body)] {
    try {
      *result = body();
    } catch (...) {
      *result = 0;
    }
  });
  if (!thread) return std::nullopt;
  thread->setTimeCritical();
  thread->wait();
  return *result;
}

BlockOutcome runBlockWorker(std::function<void()> body, std::chrono::milliseconds limit) {
  auto state = std::make_shared<BlockState>();
  state->body = std::move(body);
  auto thread = platform::Thread::start([state] { runBlockBody(state); });
  if (!thread) return BlockOutcome::notStarted;
  thread->setTimeCritical();
  if (thread->wait(limit)) return state->failed ? BlockOutcome::failed : BlockOutcome::done;

  // Give up on it: once the lease is ours the worker is waiting for the line
  // (or has not begun), and it sees the abandonment as soon as it is back.
  const bool leased = state->lease.tryLockFor(kLeaseWait);
  {
    std::lock_guard lock(gLateMutex);
    if (!state->ended) {
      state->abandoned = true;
      ++gLate;
    }
  }
  if (leased) state->lease.unlock();
  return BlockOutcome::timedOut;
}

DriverCall::DriverCall(const Report& report) {
  if (tCurrentBlock != nullptr) {
    tCurrentBlock->lease.unlock();
    lent_ = true;
  } else {
    requireNoLateWorker(report);
  }
}

DriverCall::~DriverCall() {
  if (lent_) tCurrentBlock->lease.lock();
}

void DriverCall::end() {
  if (!lent_) return;
  tCurrentBlock->lease.lock();
  lent_ = false;
  if (tCurrentBlock->abandoned) throw AbandonedWorker{};
}

int lateWorkers() {
  std::lock_guard lock(gLateMutex);
  return gLate;
}

bool awaitLateWorkers(std::chrono::milliseconds limit) {
  std::unique_lock lock(gLateMutex);
  return gLateEnded.wait_for(lock, limit, [] { return gLate == 0; });
}

void requireNoLateWorker(const Report& report, std::chrono::milliseconds limit) {
  if (!awaitLateWorkers(limit)) report.raise(CANNOT_EXECUTE_COMMAND);
}

}  // namespace kv
