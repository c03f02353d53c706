#include "console_observer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "console.h"
#include "interrupt.h"

namespace kvisp {

namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBar = 10;  // narrower, the bar tells too little to be worth its room

// The bar's line fits the terminal, one column to spare, so that it never
// wraps: a wrapped line leaves a row behind at every redraw. What does not
// fit goes, the seconds first, then the byte count, then the bar.
std::string barLine(const ProgressReport& r, int columns) {
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", r.percent);
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "  %llu/%llu bytes", static_cast<unsigned long long>(r.doneBytes),
                static_cast<unsigned long long>(r.totalBytes));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "  %.1f s", r.seconds);
  std::string name(r.step);
  if (name.size() < 10) name.resize(10, ' ');
  const int room = columns - 1;
  const auto width = [&](std::size_t tail) {
    return room - static_cast<int>(name.size() + 3 + 1 + std::strlen(percent) + tail);  // " [" "] "
  };
  std::string tail = std::string(bytes) + seconds;
  if (width(tail.size()) < kMinBar) tail = bytes;
  if (width(tail.size()) < kMinBar) tail.clear();
  const int barWidth = std::min(kBarWidth, width(tail.size()));
  if (barWidth < kMinBar) {
    std::string line = std::string(r.step) + " " + percent;
    return line.size() <= static_cast<std::size_t>(std::max(room, 0)) ? line : std::string(percent);
  }
  std::string bar(static_cast<std::size_t>(r.percent * barWidth / 100), '#');
  bar.resize(static_cast<std::size_t>(barWidth), '.');
  return name + " [" + bar + "] " + percent + tail;
}

}  // namespace

ConsoleObserver::ConsoleObserver(const Options& options)
    : quiet_(options.quiet),
      mode_(options.quiet || options.verbosity >= 2 ? ProgressMode::none
            : consoleIsTerminal()                   ? ProgressMode::bar
                                                    : ProgressMode::lines) {}

void ConsoleObserver::operationStarted(const BoundCommand& operation) {
  addedStep_ = operation.addedBecause.empty() ? "" : operation.name();
  addedBecause_ = operation.addedBecause;
}

void ConsoleObserver::stepDone(std::string_view step, double seconds, std::string_view what) {
  if (quiet_) return;
  std::string text(what);
  if (!addedStep_.empty() && step == addedStep_) text += (text.empty() ? "(" : " (") + addedBecause_ + ")";
  const ConsoleWrite write;
  // To the millisecond: at the fast rates a step takes a second or two, and
  // bench/wire.sh reads the time from this line.
  std::fprintf(console(), "%-10.*s done in %.3f s%s%s\n", static_cast<int>(step.size()), step.data(), seconds,
               text.empty() ? "" : ": ", text.c_str());
}

void ConsoleObserver::progress(const ProgressReport& report) {
  if (mode_ == ProgressMode::bar) drawBar(report);
  if (mode_ == ProgressMode::lines) printLine(report);
  if (report.last) lastShown_ = -1;
}

void ConsoleObserver::drawBar(const ProgressReport& r) {
  if (columns_ == 0 || takeResize()) columns_ = consoleColumns();
  const ConsoleWrite write(r.last ? ConsoleWrite::Kind::barEnd : ConsoleWrite::Kind::barRedraw);
  // The rest of the row is cleared: after a resize the line may be shorter.
  std::fprintf(console(), "\r%s\033[K%s", barLine(r, columns_).c_str(), r.last ? "\n" : "");
}

// Every tenth and the last state, each once.
void ConsoleObserver::printLine(const ProgressReport& r) {
  if (!r.last && (r.percent / 10 == lastShown_ / 10 || r.percent == lastShown_)) return;
  if (r.last && r.percent == lastShown_) return;
  lastShown_ = r.percent;
  const ConsoleWrite write;
  std::fprintf(console(), "%.*s: %d%% (%llu/%llu bytes, %.1f s)\n", static_cast<int>(r.step.size()), r.step.data(),
               r.percent, static_cast<unsigned long long>(r.doneBytes), static_cast<unsigned long long>(r.totalBytes),
               r.seconds);
}

}  // namespace kvisp
