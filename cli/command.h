// The operations kvisp runs, in the order the command line gives them. Each
// group of operations lives in a file of its own and is listed once in
// command_table.cpp; an operation is a name, its arguments and a function.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvisp {

class Session;

struct CommandArgument {
  std::string name;  // as --help shows it: FILE, OUT
  std::string help;
  bool required = true;
};

struct Command {
  std::string name;
  std::string help;
  std::vector<CommandArgument> arguments;
  // Runs the operation with its arguments (an optional one not given is
  // empty); a failure prints its reason and throws Exit.
  std::function<void(Session&, const std::vector<std::string>&)> run;
};

// The groups.
std::vector<Command> targetCommands();  // sync
std::vector<Command> memoryCommands();  // erase, blankcheck, program, verify, read

// Every operation, in the order --help lists them.
std::vector<Command> allCommands();

}  // namespace kvisp
