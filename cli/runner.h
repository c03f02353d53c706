// Runs a checked list of operations on one session: its input files loaded
// first, before the line opens, then the operations in order up to the first
// failure or a Ctrl-C, telling the observer as each starts and ends.
#pragma once

#include <vector>

#include "command.h"
#include "exit_codes.h"
#include "run_observer.h"
#include "session.h"

namespace kvisp {

// The run's exit status.
ExitCode runOperations(Session& session, const std::vector<BoundCommand>& operations, RunObserver& observer);

}  // namespace kvisp
