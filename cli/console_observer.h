// The run as a person reads it on the console: "program    done in 0.12 s"
// for each step, and the progress of long steps as a bar on a terminal or as
// percentage lines through a pipe. -q shows neither, -vv no progress (the
// frames are shown instead).
#pragma once

#include <string>

#include "options.h"
#include "run_observer.h"

namespace kvisp {

class ConsoleObserver : public RunObserver {
 public:
  explicit ConsoleObserver(const Options& options);

  void operationStarted(const BoundCommand& operation) override;
  void operationEnded(const BoundCommand& /*operation*/, ExitCode /*status*/) override {}
  void stepDone(std::string_view step, double seconds, std::string_view what) override;
  void progress(const ProgressReport& report) override;
  void runEnded(ExitCode /*status*/) override {}

 private:
  enum class ProgressMode { none, bar, lines };

  void drawBar(const ProgressReport& report);
  void printLine(const ProgressReport& report);

  bool quiet_;
  std::string addedStep_;     // the step kvisp added to the run, running now
  std::string addedBecause_;  // and why
  ProgressMode mode_;
  int lastShown_ = -1;  // the percentage of the last line printed for this step
  int columns_ = 0;     // of the terminal, read again when it is resized
};

}  // namespace kvisp
