// The system's part of writing a file that takes its target's place only
// once it is whole: a new file beside the target, then one move over it, so
// a failure never leaves a half-written file where an earlier one stood.
// Only a regular file of one name (or a target not there yet) is replaced so:
// a device, a FIFO, a socket, a file with other hard links (and, on Windows,
// a link or junction) is written in place, as any program writing it would.
#pragma once

#include <string>
#include <string_view>

namespace kv::platform {

struct Replacement {
  int fd = -1;            // where to write; -1 when nothing could be opened
  int error = 0;          // errno of that failure
  std::string target;     // the file replaced
  std::string temporary;  // the new file beside it; empty when the target is written in place
};

// Creates a uniquely named temporary file in the target's directory (a
// symbolic link is followed to the path it names, also when nothing is
// there yet). An existing target that may not be written is refused, as
// opening it for writing would be; on POSIX its owner and group (where the
// process may give them) and its permission bits are carried over to the new
// file. An existing target that is not a regular file of one name is opened
// for writing itself, never waiting for it (a FIFO without a reader fails).
Replacement beginReplacement(std::string_view target);

// Moves the temporary file, written and closed, over the target (nothing to
// do when the target was written in place); false with errno set.
bool completeReplacement(const Replacement& replacement);

// Removes the temporary file of a replacement given up.
void abandonReplacement(const Replacement& replacement);

}  // namespace kv::platform
