#include "platform/thread.h"

#include <windows.h>

#include <limits>

namespace kv::platform {

struct Thread::State {
  Body body;
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI runBody(LPVOID arg) {
  // The thread holds its own share of the state, so it may outlive its owner.
  auto* share = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*share);
  delete share;
  state->body();
  state->body = nullptr;
  return 0;
}

// INFINITE is the largest value: a limit as long never ends.
DWORD millisecondsOf(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return 0;
  constexpr auto longest = static_cast<long long>(INFINITE - 1);
  return static_cast<DWORD>(std::min<long long>(limit.count(), longest));
}

}  // namespace

std::optional<Thread> Thread::start(Body body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* share = new std::shared_ptr<State>(state);
  // Default security and stack size, running at once.
  state->handle = CreateThread(nullptr, 0, &runBody, share, 0, nullptr);
  if (state->handle == nullptr) {
    delete share;
    return std::nullopt;
  }
  return Thread(std::move(state));
}

// Closing the handle does not end the thread: one still running goes on
// with its own share of the state.
void Thread::release() {
  if (!state_ || state_->handle == nullptr) return;
  CloseHandle(state_->handle);
  state_->handle = nullptr;
}

void Thread::setTimeCritical() {
  if (!state_ || state_->handle == nullptr) return;
  (void)SetThreadPriority(state_->handle, THREAD_PRIORITY_TIME_CRITICAL);
}

bool Thread::wait(std::optional<std::chrono::milliseconds> limit) {
  if (!state_ || state_->handle == nullptr) return true;
  return WaitForSingleObject(state_->handle, limit ? millisecondsOf(*limit) : INFINITE) == WAIT_OBJECT_0;
}

void sleepMs(unsigned milliseconds) {
  if (targetWaits()) Sleep(milliseconds);
}

}  // namespace kv::platform
