#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "console.h"
#include "kvjniisp.h"

namespace kvisp {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string name, std::uint64_t bytes, ProgressMode mode)
    : name_(std::move(name)), bytes_(bytes), mode_(mode) {
  thread_ = std::thread([this] { run(); });
}

Progress::~Progress() { finish(false); }

void Progress::finish(bool complete) {
  if (!thread_.joinable()) return;
  done_ = true;
  thread_.join();
  draw(complete ? 100 : ispGetTaskCompletionPercent(), true);
}

void Progress::run() {
  // The operation sets the percentage to 0 as it starts; a first look a poll
  // later never shows the last operation's 100.
  while (!done_) {
    std::this_thread::sleep_for(kPoll);
    if (done_) break;
    lastAddress_ = ispGetCurrHiAddr();
    lastPercent_ = std::clamp(ispGetTaskCompletionPercent(), 0, 100);
    draw(lastPercent_, false);
  }
}

void Progress::draw(int percent, bool last) {
  if (mode_ == ProgressMode::none) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const auto doneBytes = bytes_ * static_cast<std::uint64_t>(percent) / 100;
  std::FILE* out = console();
  if (mode_ == ProgressMode::bar) {
    beginConsoleLine();
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(out, "\r%-10s [%s] %3d%%  %llu/%llu bytes  %.1f s%s", name_.c_str(), bar.c_str(), percent,
                 static_cast<unsigned long long>(doneBytes), static_cast<unsigned long long>(bytes_), seconds,
                 last ? "\n" : "");
    endConsoleWrite();
    return;
  }
  // Lines: every tenth and the last state, each once.
  if (!last && (percent / 10 == lastShown_ / 10 || percent == lastShown_)) return;
  if (last && percent == lastShown_) return;
  lastShown_ = percent;
  beginConsoleLine();
  std::fprintf(out, "%s: %d%% (%llu/%llu bytes, %.1f s)\n", name_.c_str(), percent,
               static_cast<unsigned long long>(doneBytes), static_cast<unsigned long long>(bytes_), seconds);
  endConsoleWrite();
}

}  // namespace kvisp
