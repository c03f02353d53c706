// How kvisp ends a run: a failed step prints what failed and why, on standard
// error, and unwinds to main with the exit status.
#pragma once

#include <string>
#include <string_view>

#include "exit_codes.h"

namespace kvisp {

struct Exit {
  ExitCode code;
};

// The register as a failure left it, kept while kvisp asks the engine more
// about it (the bytes around a verify mismatch).
struct FailureRecord {
  int code;
  std::string message;
  std::string detail;
};
FailureRecord currentFailure();

// "kvisp: <text>" and each line of the hint on a line of its own, then throws
// Exit.
[[noreturn]] void usageError(std::string_view text, std::string_view hint = {});

// A step of the engine failed: "kvisp: <step> failed: <register message>"
// and `suffix` (the address of a verify or blank-check failure), the code,
// the engine's detail, any hint and what the code itself tells the user to do
// (an erase lifts a protection); then throws Exit with the status for the
// register's code.
[[noreturn]] void stepFailed(std::string_view step, ExitCode otherwise, std::string_view hint = {},
                             std::string_view suffix = {});
[[noreturn]] void stepFailed(std::string_view step, const FailureRecord& failure, ExitCode otherwise,
                             std::string_view hint = {}, std::string_view suffix = {});

// The same, with the status fixed whatever the code (a connection that does
// not come up is "cannot connect", time-out or not).
[[noreturn]] void stepFailedAs(std::string_view step, ExitCode code, std::string_view hint = {});

// The same, with kvisp's own finding of the reason (a port that does not
// open: no such file, permission, busy) in place of the engine's detail, which
// says the system's part of it again; the detail when kvisp found nothing.
[[noreturn]] void stepFailedBecause(std::string_view step, ExitCode code, std::string_view reason);

}  // namespace kvisp
