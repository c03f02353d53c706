// What a run reports as it goes. The runner, the session and the long
// operations tell one observer; the console observer prints it for a person,
// and another may write it for a program.
#pragma once

#include <cstdint>
#include <string_view>

#include "exit_codes.h"

namespace kvisp {

struct BoundCommand;

struct ProgressReport {
  std::string_view step;  // "program", "verify", "read"
  int percent;            // 0 to 100
  std::uint64_t doneBytes;
  std::uint64_t totalBytes;
  double seconds;  // since the step started
  bool last;       // the step's final report: it ended, done or not
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // An operation of the command line starts, and has ended with kSuccess or
  // the status its failure ends the run with (its reason is already printed,
  // and still in the engine's register).
  virtual void operationStarted(const BoundCommand& operation) = 0;
  virtual void operationEnded(const BoundCommand& operation, ExitCode status) = 0;

  // A step of an operation is done ("start", "connect", "load", "program"):
  // how long it took and, if it says, what it did.
  virtual void stepDone(std::string_view step, double seconds, std::string_view what) = 0;

  // A long step's progress: from the progress thread while the step runs (no
  // other call comes meanwhile), then once from the run's thread as it ends.
  virtual void progress(const ProgressReport& report) = 0;

  // The run has ended with this status.
  virtual void runEnded(ExitCode status) = 0;
};

}  // namespace kvisp
