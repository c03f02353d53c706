#include "progress.h"

#include <algorithm>
#include <utility>

#include "kvjniisp.h"

namespace kvisp {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string name, std::uint64_t bytes, RunObserver& observer)
    : name_(std::move(name)), bytes_(bytes), observer_(observer) {
  thread_ = std::thread([this] { run(); });
}

Progress::~Progress() { finish(false); }

void Progress::finish(bool complete) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  thread_.join();
  report(complete ? 100 : stepPercent(), true);
}

void Progress::setPart(double from, double to) {
  partFrom_ = from;
  partTo_ = to;
  partFresh_ = true;
}

int Progress::stepPercent() {
  const int engine = std::clamp(ispGetTaskCompletionPercent(), 0, 100);
  const double from = partFrom_;
  if (engine < 100) partFresh_ = false;
  if (partFresh_) return static_cast<int>(from);
  return static_cast<int>(from + (partTo_ - from) * engine / 100.0);
}

void Progress::run() {
  // The operation sets the percentage to 0 as it starts; a first look a poll
  // later never shows the last operation's 100.
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (finished_.wait_for(lock, kPoll, [this] { return done_; })) break;
    }
    lastAddress_ = ispGetCurrHiAddr();
    // A part read again may start below where the last one showed.
    lastPercent_ = std::max(lastPercent_.load(), stepPercent());
    report(lastPercent_, false);
  }
}

void Progress::report(int percent, bool last) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const auto doneBytes = bytes_ * static_cast<std::uint64_t>(percent) / 100;
  observer_.progress({name_, percent, doneBytes, bytes_, seconds, last});
}

}  // namespace kvisp
