// What a run checks before the engine starts: the part, the hardware that
// reaches it and the memory, by the installed files; that the part's protocol
// has what each operation needs; each operation's own check. A wrong name
// fails in a moment, not after the target was synchronised.
#pragma once

#include <vector>

#include "command.h"
#include "options.h"
#include "run_target.h"

namespace kvisp {

// What the command line names; a usage or file error prints its reason and
// throws Exit.
RunTarget checkRun(const Options& options, const std::vector<BoundCommand>& operations);

}  // namespace kvisp
