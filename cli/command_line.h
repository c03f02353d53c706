// kvisp's command line: the options before the operations, then the
// operations with their arguments, bound to what they name.
#pragma once

#include <vector>

#include "command.h"
#include "options.h"
#include "production_request.h"

namespace kvisp {

struct Request {
  Options options;
  bool listDevices = false;
  std::string listedPart;  // --list-devices PART: that one in full
  bool listProtocols = false;
  bool version = false;
  // In the order given; an operation given twice is here twice.
  std::vector<BoundCommand> operations;
  ProductionRequest production;
};

// Reads argv against `commands`. --help prints the help and throws
// Exit{kSuccess}; a usage error prints its reason and throws Exit{kUsage}.
Request parseCommandLine(const std::vector<Command>& commands, int argc, char** argv);

}  // namespace kvisp
