// kvisp's command line: the options before the operations, then the
// operations with their arguments, bound to what they name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "config_file.h"
#include "options.h"
#include "production_request.h"

namespace kvisp {

struct Request {
  Options options;
  bool listDevices = false;
  std::string listedPart;  // --list-devices PART: that one in full
  bool listProtocols = false;
  bool version = false;
  bool plan = false;  // --plan
  Configuration configuration;
  // In the order given; an operation given twice is here twice.
  std::vector<BoundCommand> operations;
  ProductionRequest production;
};

// kvisp's own options (those before the operations) as its parser holds
// them, for what is made from the command table: the shell completions.
struct OptionDescription {
  std::vector<std::string> names;  // "-d", "--device"
  std::string help;
  std::string valueName;  // "PART"; empty for a flag
};
std::vector<OptionDescription> describeOptions();
// The commands the parser has beside the operations (production's), by name
// and help.
std::vector<std::pair<std::string, std::string>> describeOtherCommands();

// Reads argv against `commands`. --help prints the help and throws
// Exit{kSuccess}; a usage error prints its reason and throws Exit{kUsage}.
Request parseCommandLine(const std::vector<Command>& commands, int argc, char** argv);

}  // namespace kvisp
