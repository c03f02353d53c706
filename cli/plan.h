// kvisp --plan: what a checked run would do, step by step (the pages and
// blocks of its long operations, the boot loader's area, the characters on
// the line and the time they take at its rate), worked out from the part and
// protocol files and the input files alone. Nothing is started, opened,
// sent or written.
#pragma once

#include <vector>

#include "command.h"
#include "exit_codes.h"
#include "options.h"

namespace kvisp {

// Prints the plan on standard output; the status the run would end with
// where the plan already sees it fail (a file that does not fit), else
// kSuccess.
ExitCode printPlan(const Options& options, const std::vector<BoundCommand>& operations);

}  // namespace kvisp
