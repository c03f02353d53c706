// The tools: commands that run alone, to find and check what kvisp needs,
// each in a file of its own.
#include "command.h"

namespace kvisp {

Command scanCommand();        // scan.cpp
Command doctorCommand();      // doctor.cpp
Command completionCommand();  // completion.cpp

std::vector<Command> toolCommands() { return {scanCommand(), doctorCommand(), completionCommand()}; }

}  // namespace kvisp
