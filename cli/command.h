// The operations kvisp runs, in the order the command line gives them. Each
// group of operations lives in a file of its own and is listed once in
// command_table.cpp; an operation is a name, its arguments and a function,
// bound to the command line's values as a BoundCommand.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvisp {

class Session;
struct ProtocolFile;
struct RunTarget;

struct CommandArgument {
  std::string name;  // as --help shows it: FILE, OUT
  std::string help;
  bool required = true;
  // Checked before the line opens: an input file is loaded into the image
  // (it must be readable and fit the memory), an output file must be
  // writable; "-" is standard input or output.
  bool inputFile = false;
  bool outputFile = false;
  std::vector<std::string> choices = {};  // the values it takes, where they are few (for the completion)
};

// An option of one operation ("--radix 16"), or a flag ("--reset").
struct CommandOption {
  std::string name;  // as CLI11 takes it: "--radix"
  std::string help;
  bool flag = false;
  std::vector<std::string> choices;  // empty: any value
};

struct Command {
  std::string name;
  std::string help;
  std::vector<CommandArgument> arguments;
  // Runs the operation with its arguments (an optional one not given is
  // empty), followed by the values of its options in their order (a flag
  // given is "1"; an option or flag not given is empty); a failure prints its
  // reason and throws Exit.
  std::function<void(Session&, const std::vector<std::string>&)> run;
  std::vector<CommandOption> options = {};
  // A tool (scan, doctor, completion): runs alone, needs no part and opens
  // no line of its own accord.
  bool standalone = false;
  // What can be checked of the values before the engine starts (names,
  // numbers, ranges against the memory); a failure prints its reason and
  // throws Exit.
  std::function<void(const RunTarget&, const std::vector<std::string>&)> check = {};
  // The command-table entries the operation needs that the protocol lacks,
  // as a text ("read_manuf_id"); empty when it has them. With no values: the
  // ones it needs whatever its arguments.
  std::function<std::string(const ProtocolFile&, const std::vector<std::string>&)> lacks = {};
  // A write that is hard to undo: what it does, for the confirmation it
  // needs; empty for the values that need none.
  std::function<std::string(const std::vector<std::string>&)> warning = {};
};

// An operation as the command line gives it: the command and its values
// (arguments, then options, as Command::run takes them). A run is a list of
// these, in the order given.
struct BoundCommand {
  Command command;
  std::vector<std::string> values;
  // Why kvisp added it to the run when the command line did not give it
  // ("before program; --no-erase leaves it out"); empty for the ones given.
  std::string addedBecause = {};

  [[nodiscard]] const std::string& name() const { return command.name; }
  // What can be checked before the engine starts: the input files are
  // readable, the output files writable, the command's own check; a failure
  // prints its reason and throws Exit.
  void check(const RunTarget& target) const;
  void run(Session& session) const { command.run(session, values); }
};

// The groups.
std::vector<Command> targetCommands();  // sync
std::vector<Command> memoryCommands();  // erase, blankcheck, program, verify, read
// signature, read-byte, write-byte, fuse, fill, serialize, start, ocd
std::vector<Command> configurationCommands();
std::vector<Command> toolCommands();    // scan, doctor, completion (tools.cpp)
std::vector<Command> replayCommands();  // replay

// Every operation, in the order --help lists them.
std::vector<Command> allCommands();

}  // namespace kvisp
