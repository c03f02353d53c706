// The steps a run gets without asking, as device programmers have them: a
// program of the flash that no erase comes before erases it first, and a
// program that no verify follows is verified after it. --no-erase and
// --no-verify leave them out; the step lines say why they ran.
#pragma once

#include <vector>

#include "command.h"
#include "options.h"
#include "run_target.h"

namespace kvisp {

void addSafeSteps(const std::vector<Command>& commands, const Options& options, const RunTarget& target,
                  std::vector<BoundCommand>& operations);

// A run as it will go: checked (checkRun), its hardware named as records,
// events and the plan name it, and its safe steps added.
RunTarget prepareRun(const std::vector<Command>& commands, Options& options, std::vector<BoundCommand>& operations);

}  // namespace kvisp
