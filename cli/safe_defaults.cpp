/*
 * Completes a user's list of operations before the run. prepareRun calls checkRun first, because
 * addSafeSteps needs the memory it found; the added steps themselves do not go through that check.
 */
#include "safe_defaults.h"

#include <algorithm>

#include "hardware.h"
#include "run_check.h"

namespace kvisp {

namespace {

// The erase clears the flash: before a program of another memory it would
// lose what the flash holds.
constexpr int kFlash = 0;

// The name must be in the command table. Its values are empty strings, one for each argument and
// option, which is how values left out are represented.
BoundCommand added(const std::vector<Command>& commands, std::string_view name, std::string because) {
  const auto command = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
  BoundCommand operation{*command, std::vector<std::string>(command->arguments.size() + command->options.size())};
  operation.addedBecause = std::move(because);
  return operation;
}

}  // namespace

void addSafeSteps(const std::vector<Command>& commands, const Options& options, const RunTarget& target,
                  std::vector<BoundCommand>& operations) {
  std::vector<BoundCommand> planned;
  bool erased = false;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const BoundCommand& operation = operations[i];
    if (operation.name() == "erase") erased = true;
    const bool program = operation.name() == "program";
    // One erase serves the whole run: two flash programs in a row become erase, program, verify,
    // program, verify. An erase given after the first program comes too late to count for it.
    if (program && !erased && !options.noErase && target.memory.index == kFlash) {
      planned.push_back(added(commands, "erase", "before program; --no-erase leaves it out"));
      erased = true;
    }
    planned.push_back(operation);
    if (!program || options.noVerify) continue;
    // A verify before the next program checks this one too.
    bool verified = false;
    for (std::size_t j = i + 1; j < operations.size() && operations[j].name() != "program"; ++j) {
      verified = verified || operations[j].name() == "verify";
    }
    if (!verified) planned.push_back(added(commands, "verify", "after program; --no-verify leaves it out"));
  }
  operations = std::move(planned);
}

RunTarget prepareRun(const std::vector<Command>& commands, Options& options, std::vector<BoundCommand>& operations) {
  RunTarget target = checkRun(options, operations);
  // Written back so that a hardware chosen by default reads as if given with -H.
  options.hardware = std::string(target.hardware->name);
  addSafeSteps(commands, options, target, operations);
  return target;
}

}  // namespace kvisp
