// kvisp --record-frames FILE: every call that crosses the driver module, as
// JSON lines (drivers/frame_recording/call_record.h), under a header with the
// run's part, protocol, hardware, options, command line and input files, so
// that one file replays the run (kvisp replay FILE). The engine loads the
// recording module from kvisp/record/ in place of the driver, and it loads
// the real one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

namespace kvisp {

class FrameRecording {
 public:
  // Nothing unless the run asks for a recording; else writes the header and
  // puts the recording module first on the driver search path. A file that
  // cannot be written is a usage error (Exit).
  FrameRecording(const Request& request, int argc, char** argv);

  // The run's status, after it is written at the recording's end.
  [[nodiscard]] ExitCode ended(ExitCode status) const;

 private:
  std::string path_;
};

// Refuses (a usage error) a recording the run cannot make: a gang's stations
// would all write the one file.
void checkFrameRecording(const Request& request);

// The run answers from a frame recording (kvisp replay): there is no line of
// this machine's to look at, and what one would tell must not differ from
// the recorded run.
bool replaying();

// What kvisp finds by looking at the line itself (has it gone?): kept in the
// recording as it was found, and given back from it in a replay, in order
// (false once the recording has no more).
void noteProbe(std::string_view name, bool found);
bool replayedProbe(std::string_view name);
// The probes of a recording, for its replay.
void replayProbes(std::vector<std::pair<std::string, bool>> probes);

// kvisp/ beside the engine: where the driver modules are, and the
// recording's and the replay's directories.
std::filesystem::path driverDirectory();

// The protocol the part names for a hardware ("RS232_I01" for rs232),
// empty when its file names none.
std::string protocolOfPart(const std::string& part, const std::string& hardware);

}  // namespace kvisp
