// What both halves share of threads: letting go of one is the half's release.
#include "platform/thread.h"

namespace kv::platform {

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
