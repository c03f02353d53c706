// The progress of a long operation, read from the engine by a thread of its
// own and reported to the run's observer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "run_observer.h"

namespace kvisp {

class Progress {
 public:
  Progress(std::string name, std::uint64_t bytes, RunObserver& observer);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Stops the thread and reports the last state (100 % when the operation
  // succeeded and was not stopped).
  void finish(bool complete);

  // For a step the engine runs as several operations: the one running now is
  // the part [from, to] (in percent) of the step, its own 0 to 100 shown
  // within it. A part of no width shows where the step stands.
  void setPart(double from, double to);

  // The highest address the operation had reached at the last look while it
  // ran (the engine moves it to the page's end once a stop ends the page).
  [[nodiscard]] std::uint32_t lastAddress() const { return lastAddress_; }
  [[nodiscard]] int lastPercent() const { return lastPercent_; }

 private:
  void run();
  void report(int percent, bool last);
  // The engine's percentage as the step's.
  [[nodiscard]] int stepPercent();

  std::string name_;
  std::uint64_t bytes_;
  RunObserver& observer_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  // Set by finish, which wakes the thread at once: an operation's end never
  // waits out the rest of a poll.
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::atomic<std::uint32_t> lastAddress_{0};
  std::atomic<int> lastPercent_{0};
  std::atomic<double> partFrom_{0.0};
  std::atomic<double> partTo_{100.0};
  // The part is new: the engine's 100 is still the last operation's.
  std::atomic<bool> partFresh_{false};
  std::thread thread_;
};

}  // namespace kvisp
