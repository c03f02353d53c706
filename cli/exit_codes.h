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

// The status for a failed operation: by the register's code where it tells
// (time-out, verify, blank check, file), else `otherwise`.
ExitCode exitCodeFor(int registerCode, ExitCode otherwise);

}  // namespace kvisp
