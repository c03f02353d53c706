// The worker threads of the long operations, and the stop request.
//
// The host calls one entry point at a time, and a long operation runs on
// workers while the calling thread waits:
//  - programming: one worker, waited for without a limit (runWorker);
//  - reading and verifying: one worker per block, each waited for at most
//    kBlockWaitLimit (runBlockWorker), the blocks of one operation served by
//    one thread set up once (BlockRunner).
// Workers run at the time-critical priority. What a body needs around it (the
// attachment to the host's virtual machine) it brings itself.
//
// A block worker that outlives its wait is abandoned, and from the moment its
// caller returns it touches nothing of the session again:
//  - the worker holds its engine lease while its body runs and lends it back
//    only while it waits inside the driver module (DriverCall); the caller
//    takes the lease before it gives up, so it never returns while the worker
//    is inside the engine, the native buffer or the register;
//  - back from the driver, an abandoned worker throws AbandonedWorker, which
//    stores no code, and its body ends;
//  - until it has ended, every other use of the port waits for it for at most
//    kLateWorkerWaitLimit, then stores and throws 9 CANNOT_EXECUTE_COMMAND
//    rather than talk on the line at the same time.
// The worker's own state (its result, its lease) is shared with its thread,
// so the caller's data never outlive it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/thread.h"

namespace kv {

class Report;

inline constexpr std::chrono::milliseconds kBlockWaitLimit{10'000};
inline constexpr std::chrono::milliseconds kLateWorkerWaitLimit{10'000};

// Runs the body on a new worker thread and waits for it without a limit; its
// result, or nullopt when no thread could be created. Nothing thrown by the
// body leaves the worker: a thrown code gives 0.
std::optional<int> runWorker(std::function<int()> body);

enum class BlockOutcome {
  done,        // the body returned
  failed,      // the body threw
  timedOut,    // still running after the limit: abandoned
  notStarted,  // no thread could be created
};

// The block workers of one operation on one thread: each block is a worker
// as above (its own wait of at most `limit`, its outcome, the abandonment of
// one that outlives its wait), but the thread is started, raised to the
// time-critical priority and set up (`around`: the attachment to the host's
// virtual machine) once, for the first block, and serves the blocks one at a
// time. Once a block has been abandoned the runner serves no other: the
// thread ends with that block's body, and run() gives notStarted.
class BlockRunner {
 public:
  // `around` runs the thread's serving loop, given as its argument, inside
  // what every block needs (nothing when empty).
  using Around = std::function<void(const std::function<void()>& serve)>;
  explicit BlockRunner(Around around = {});
  // Ends the thread, waiting for it unless a block was abandoned.
  ~BlockRunner();
  BlockRunner(const BlockRunner&) = delete;
  BlockRunner& operator=(const BlockRunner&) = delete;

  BlockOutcome run(std::function<void()> body, std::chrono::milliseconds limit = kBlockWaitLimit);

  struct State;  // shared by the runner and its thread

 private:
  std::shared_ptr<State> state_;
  std::optional<platform::Thread> thread_;
  bool abandoned_ = false;
};

// Runs one block's body on a worker thread of its own and waits for it for at
// most `limit`.
BlockOutcome runBlockWorker(std::function<void()> body, std::chrono::milliseconds limit = kBlockWaitLimit);

// What an abandoned worker throws when it comes back from the driver.
struct AbandonedWorker {};

// Wraps every call into the driver module. On a block worker's thread it
// lends the engine lease for the call; elsewhere it first waits for a late
// worker to end (9 stored and thrown when one still runs after
// kLateWorkerWaitLimit).
class DriverCall {
 public:
  explicit DriverCall(const Report& report);
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;
  // Back from the driver: throws AbandonedWorker when the caller gave up.
  void end();

 private:
  bool lent_ = false;
};

template <class Call>
auto throughDriver(const Report& report, Call&& call) {
  DriverCall driverCall(report);
  auto result = std::forward<Call>(call)();
  driverCall.end();
  return result;
}

// The number of abandoned workers that are still running.
int lateWorkers();
// Waits until no abandoned worker runs; false when one still does after
// `limit`.
bool awaitLateWorkers(std::chrono::milliseconds limit);
// The same, storing and throwing 9 CANNOT_EXECUTE_COMMAND when one still runs
// after `limit`.
void requireNoLateWorker(const Report& report, std::chrono::milliseconds limit = kLateWorkerWaitLimit);

}  // namespace kv
