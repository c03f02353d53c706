#include "console_observer.h"

#include <cstdio>
#include <string>

#include "command.h"
#include "console.h"

namespace kvisp {

namespace {

constexpr int kBarWidth = 30;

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
  beginConsoleLine();
  std::fprintf(console(), "%-10.*s done in %.2f s%s%s\n", static_cast<int>(step.size()), step.data(), seconds,
               text.empty() ? "" : ": ", text.c_str());
  endConsoleWrite();
}

void ConsoleObserver::progress(const ProgressReport& report) {
  if (mode_ == ProgressMode::bar) drawBar(report);
  if (mode_ == ProgressMode::lines) printLine(report);
  if (report.last) lastShown_ = -1;
}

void ConsoleObserver::drawBar(const ProgressReport& r) {
  beginConsoleLine();
  const int filled = r.percent * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(console(), "\r%-10.*s [%s] %3d%%  %llu/%llu bytes  %.1f s%s", static_cast<int>(r.step.size()),
               r.step.data(), bar.c_str(), r.percent, static_cast<unsigned long long>(r.doneBytes),
               static_cast<unsigned long long>(r.totalBytes), r.seconds, r.last ? "\n" : "");
  endConsoleWrite();
}

// Every tenth and the last state, each once.
void ConsoleObserver::printLine(const ProgressReport& r) {
  if (!r.last && (r.percent / 10 == lastShown_ / 10 || r.percent == lastShown_)) return;
  if (r.last && r.percent == lastShown_) return;
  lastShown_ = r.percent;
  beginConsoleLine();
  std::fprintf(console(), "%.*s: %d%% (%llu/%llu bytes, %.1f s)\n", static_cast<int>(r.step.size()), r.step.data(),
               r.percent, static_cast<unsigned long long>(r.doneBytes), static_cast<unsigned long long>(r.totalBytes),
               r.seconds);
  endConsoleWrite();
}

}  // namespace kvisp
