#include "runner.h"

#include <cstdio>

#include "failure.h"
#include "image_files.h"
#include "interrupt.h"

namespace kvisp {

namespace {

ExitCode runEach(Session& session, const std::vector<BoundCommand>& operations, RunObserver& observer) {
  for (const auto& operation : operations) {
    if (interruptRequested()) {
      std::fprintf(stderr, "kvisp: stopped by the user before %s\n", operation.name().c_str());
      return kStopped;
    }
    observer.operationStarted(operation);
    try {
      const InterruptibleStep step(operation.name());
      operation.run(session);
    } catch (const Exit& e) {
      observer.operationEnded(operation, e.code);
      return e.code;
    }
    observer.operationEnded(operation, kSuccess);
  }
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
