// What a run checks before the engine starts: the options the operations
// need, and each operation's own check. A wrong name fails in a moment, not
// after the target was synchronised.
#pragma once

#include <vector>

#include "command.h"
#include "options.h"

namespace kvisp {

// A usage or file error prints its reason and throws Exit.
void checkRun(const Options& options, const std::vector<BoundCommand>& operations);

}  // namespace kvisp
