// Opening the files that hosts name (images, the log), so that no path can
// hang the call: a FIFO with nobody at the other end, or a device waiting
// for its carrier, fails or opens at once instead of waiting in open.
#pragma once

namespace kv::platform {

enum class FileAccess {
  read,     // an existing file, for reading
  replace,  // for writing, created when missing, its contents discarded
};

// A descriptor (close-on-exec, blocking once open), or -1 with errno set. A
// FIFO opens only when a process is at its other end (ENXIO otherwise); what
// it then does is what the other end does.
int openFile(const char* path, FileAccess access);

}  // namespace kv::platform
