#pragma once

namespace kv {

// Ends the session (ispExit, quit): logs the exit banner and closes the log
// file in debug mode, closes the port and unloads the driver module, deletes
// the port and the register, releases the native buffer and has the host close
// its log file. Safe to call again: it then only asks the host.
void endSession() noexcept;

}  // namespace kv
