// What both halves share of threads: letting go of one is the half's release,
// and whether the engine's waits for a target are kept.
#include "platform/thread.h"

#include <atomic>

namespace kv::platform {

namespace {
std::atomic<bool> waitsKept{true};
}  // namespace

void setTargetWaits(bool wait) { waitsKept = wait; }

bool targetWaits() { return waitsKept; }

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { release(); }

}  // namespace kv::platform
