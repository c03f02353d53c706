// kvisp's exit statuses: one per kind of outcome a script may want to tell
// apart. The table is printed by --help and kept in kvisp.1.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvisp {

enum ExitCode : int {
  kSuccess = 0,
  kFailure = 1,        // anything not listed below (the engine or Java cannot start)
  kUsage = 2,          // bad command line, unknown part, hardware or memory
  kCannotConnect = 3,  // the port does not open or goes away, or the target does not answer
  kTargetRefused = 4,  // the target refused or answered wrongly (protection, bad reply)
  kVerifyMismatch = 5,
  kTimeout = 6,
  kStopped = 7,  // Ctrl-C (or SIGTERM)
  kFileError = 8,
  kNotBlank = 9,
};

struct ExitCodeRow {
  ExitCode code;
  std::string_view meaning;
};

std::span<const ExitCodeRow> exitCodeTable();

// The rows as --help prints them, one per line.
std::string exitCodeText();

// What was running when the engine failed: a register's code can mean
// another outcome in another step (a verify's 26 is a mismatch, a read's 5 a
// block that got no answer in time).
enum class Step {
  engine,   // starting the engine, selecting the part, its settings
  connect,  // the hardware, the port, the synchronisation, the CAN node
  load,     // reading a file into the image
  target,   // erase, a memory's selection, the configuration bytes, the start
  blankCheck,
  program,
  verify,
  read,
  fill,
  serialize,
  debugProgrammer,  // the on-chip-debug box
};

// The status for a failed step: by the register's code where it tells in
// that step, else the step's own.
ExitCode exitCodeFor(int registerCode, Step step);

// The status of a failure after which the line is found gone (unplugged,
// hung up): the loss of the line caused it, whatever the code said.
ExitCode exitCodeWithLineGone(ExitCode status);

}  // namespace kvisp
