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
  std::condition_variable endedChanged;  // with gLateMutex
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
  state->endedChanged.notify_all();
  if (state->abandoned) {
    --gLate;
    gLateEnded.notify_all();
  }
}

// Gives up on a block that outlived its wait: once the lease is ours the
// worker is waiting for the line (or has not begun), and it sees the
// abandonment as soon as it is back. False when it ended after all.
bool abandon(BlockState& state) {
  const bool leased = state.lease.tryLockFor(kLeaseWait);
  bool abandoned = false;
  {
    std::lock_guard lock(gLateMutex);
    if (!state.ended) {
      state.abandoned = true;
      abandoned = true;
      ++gLate;
    }
  }
  if (leased) state.lease.unlock();
  return abandoned;
}

}  // namespace

// The runner's queue of one: the block given to the thread, and whether the
// thread is to end.
struct BlockRunner::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<BlockState> next;  // under mutex
  bool closing = false;              // under mutex
  Around around;

  // The thread's loop: one block at a time until closing, or until a block
  // was abandoned.
  void serve() {
    for (;;) {
      std::shared_ptr<BlockState> block;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next != nullptr || closing; });
        if (next == nullptr) return;
        block = std::move(next);
      }
      runBlockBody(block);
      if (block->abandoned) return;
    }
  }
};

BlockRunner::BlockRunner(Around around) : state_(std::make_shared<State>()) { state_->around = std::move(around); }

BlockRunner::~BlockRunner() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->changed.notify_all();
  // An abandoned block's thread ends with its body, on its own.
  if (thread_ && !abandoned_) thread_->wait(kLateWorkerWaitLimit);
}

BlockOutcome BlockRunner::run(std::function<void()> body, std::chrono::milliseconds limit) {
  if (abandoned_) return BlockOutcome::notStarted;
  if (!thread_) {
    // The thread holds the state, so it stays valid however the runner ends.
    thread_ = platform::Thread::start([state = state_] {
      if (state->around) {
        state->around([&] { state->serve(); });
      } else {
        state->serve();
      }
    });
    if (!thread_) return BlockOutcome::notStarted;
    thread_->setTimeCritical();
  }
  auto block = std::make_shared<BlockState>();
  block->body = std::move(body);
  {
    std::lock_guard lock(state_->mutex);
    state_->next = block;
  }
  state_->changed.notify_all();
  {
    std::unique_lock lock(gLateMutex);
    if (block->endedChanged.wait_for(lock, limit, [&] { return block->ended; })) {
      return block->failed ? BlockOutcome::failed : BlockOutcome::done;
    }
  }
  // Late, whether or not it ends before the lease is ours: the wait ran out.
  abandoned_ = abandon(*block);
  return BlockOutcome::timedOut;
}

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
  BlockRunner runner;
  return runner.run(std::move(body), limit);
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
