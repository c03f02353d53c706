#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv::platform {

struct Thread::State {
  Body body;
  pthread_t handle{};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool joined = false;
  pid_t tid = 0;  // the kernel's id of the running thread, once it runs
  bool raisePriority = false;
};

namespace {

// The lowest nice value the process may set: -20 with the right to, else
// what RLIMIT_NICE grants; nothing when neither lets the thread go higher.
void applyHighestNice(pid_t tid) {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -20) == 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), lowest);
}

void* runBody(void* arg) {
  // The thread holds its own share of the state, so it may outlive its owner.
  auto* share = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*share);
  delete share;
  {
    std::lock_guard lock(state->mutex);
    state->tid = gettid();
    if (state->raisePriority) applyHighestNice(state->tid);
  }
  state->body();
  state->body = nullptr;
  {
    std::lock_guard lock(state->mutex);
    state->done = true;
  }
  state->ended.notify_all();
  return nullptr;
}

}  // namespace

std::optional<Thread> Thread::start(Body body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* share = new std::shared_ptr<State>(state);
  if (pthread_create(&state->handle, nullptr, &runBody, share) != 0) {
    delete share;
    return std::nullopt;
  }
  return Thread(std::move(state));
}

void Thread::release() {
  if (!state_ || state_->joined) return;
  bool done = false;
  {
    std::lock_guard lock(state_->mutex);
    done = state_->done;
  }
  if (done) {
    pthread_join(state_->handle, nullptr);
  } else {
    pthread_detach(state_->handle);
  }
  state_->joined = true;
}

void Thread::setTimeCritical() {
  if (!state_) return;
  // The top of the normal class, as a time-critical thread has it: above every
  // ordinary thread, below the real-time ones that serve the hardware. The
  // thread applies it to itself, since a nice value belongs to a kernel thread.
  std::lock_guard lock(state_->mutex);
  state_->raisePriority = true;
  if (state_->tid != 0) applyHighestNice(state_->tid);
}

bool Thread::wait(std::optional<std::chrono::milliseconds> limit) {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  if (limit) {
    if (!state_->ended.wait_for(lock, *limit, [&] { return state_->done; })) return false;
  } else {
    state_->ended.wait(lock, [&] { return state_->done; });
  }
  return true;
}

void sleepMs(unsigned milliseconds) {
  if (targetWaits()) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kv::platform
