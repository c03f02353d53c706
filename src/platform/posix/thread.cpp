#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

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
};

namespace {

void* runBody(void* arg) {
  // The thread holds its own share of the state, so it may outlive its owner.
  auto* share = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*share);
  delete share;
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

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { release(); }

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
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  if (pthread_setschedparam(state_->handle, SCHED_FIFO, &param) == 0) return;
  // Without real-time rights, the highest priority of the normal class.
  param.sched_priority = sched_get_priority_max(SCHED_OTHER);
  (void)pthread_setschedparam(state_->handle, SCHED_OTHER, &param);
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

void sleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kv::platform
