/*
 * Joins the command lists of five groups into one, keeping their order and each group's own.
 */
#include "command.h"

namespace kvisp {

std::vector<Command> allCommands() {
  std::vector<Command> all;
  // One line per group.
  for (auto&& group : {targetCommands(), memoryCommands(), configurationCommands(), toolCommands(), replayCommands()}) {
    for (const auto& command : group) all.push_back(command);
  }
  return all;
}

}  // namespace kvisp
