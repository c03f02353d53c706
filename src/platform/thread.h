// Threads for the long operations, and sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kv::platform {

// A thread that runs one body. Waiting may be limited; a thread that is still
// running when its owner lets go is left to end on its own, so a body that can
// outlive its wait must own (or share) everything it touches.
class Thread {
 public:
  using Body = std::function<void()>;

  // Starts the body at once; nullopt when the system cannot create a thread.
  static std::optional<Thread> start(Body body);

  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Asks for the highest priority of the normal scheduling class the process
  // may set (nice -20, or what RLIMIT_NICE allows); when the system refuses,
  // the thread keeps its priority and nothing is reported.
  void setTimeCritical();

  // Waits for the body to end, without a limit when none is given. True when
  // it ended.
  bool wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  struct State;  // shared by the owner and the running thread

 private:
  explicit Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void release();
  std::shared_ptr<State> state_;
};

// The engine's waits for a target (a selection settling, a read's last
// 200 ms, an application starting, the auto-ISP pulses, the debug box's
// pauses). Skipped while a driver module that answers without a device (a
// replay) is loaded: setTargetWaits(false).
void sleepMs(unsigned milliseconds);
void setTargetWaits(bool wait);
[[nodiscard]] bool targetWaits();

}  // namespace kv::platform
