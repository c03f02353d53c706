// kvisp replay FILE: the run of a frame recording (kvisp --record-frames)
// made again, against the recording: the engine loads the replay module from
// kvisp/replay/ in place of the driver, and it answers every call from the
// file. The run's options and operations come from the recording's header,
// its input files from the recording too; what the run writes goes to a
// scratch directory. It passes when every call came as recorded and the run
// ended with the recorded status.
#pragma once

#include <optional>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "exit_codes.h"

namespace kvisp {

// The replay's status when the request is `replay FILE`; nullopt for any other.
std::optional<ExitCode> replayIfAsked(const Request& request, const std::vector<Command>& commands);

}  // namespace kvisp
