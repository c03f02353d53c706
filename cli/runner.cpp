/*
 * Turns a list of operations into one exit status. Input files are checked first, and if that
 * throws Exit no operation starts; otherwise runEach goes through the list and stops at the first
 * failure. Exit is caught here and becomes the returned status, and runEnded is told the same
 * value on both paths.
 */
#include "runner.h"

#include <cstdio>

#include "failure.h"
#include "image_files.h"
#include "interrupt.h"

namespace kvisp {

namespace {

// A failure after which the line is gone was caused by its loss, whatever
// the engine's code made of it (a hung-up line reads as silence).
ExitCode endedWith(const Session& session, ExitCode status) {
  const ExitCode withLineGone = exitCodeWithLineGone(status);
  if (withLineGone != kCannotConnect || !session.lineGone()) return status;
  std::fprintf(stderr, "kvisp: the line %s has gone away (unplugged, or hung up at the other end)\n",
               session.options().port.c_str());
  return withLineGone;
}

ExitCode runEach(Session& session, const std::vector<BoundCommand>& operations, RunObserver& observer) {
  for (const auto& operation : operations) {
    // Asked before operationStarted, so the observer never hears of an operation that did not run.
    if (interruptRequested()) {
      std::fprintf(stderr, "kvisp: stopped by the user before %s\n", operation.name().c_str());
      return kStopped;
    }
    observer.operationStarted(operation);
    try {
      const InterruptibleStep step(operation.name());
      operation.run(session);
    } catch (const Exit& e) {
      const ExitCode status = endedWith(session, e.code);
      observer.operationEnded(operation, status);
      return status;
    }
    observer.operationEnded(operation, kSuccess);
  }
  // A Ctrl-C during the last operation still makes the run kStopped, even though that operation
  // was reported as a success.
  return interruptRequested() ? kStopped : kSuccess;
}

}  // namespace

ExitCode runOperations(Session& session, const std::vector<BoundCommand>& operations, RunObserver& observer) {
  ExitCode status = kSuccess;
  try {
    checkInputFiles(session, operations);
  } catch (const Exit& e) {
    status = e.code;
  }
  if (status == kSuccess) status = runEach(session, operations, observer);
  observer.runEnded(status);
  return status;
}

}  // namespace kvisp
