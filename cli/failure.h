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

// "kvisp: <text>" and each line of the hint on a line of its own, then throws
// Exit.
[[noreturn]] void usageError(std::string_view text, std::string_view hint = {});

// A step of the engine failed: "kvisp: <what> failed: <register message>"
// and, for a verify or blank-check failure, the address the engine names,
// the code, the engine's detail, any hint and what the code itself tells the
// user to do (an erase lifts a protection); then throws Exit with the status
// the register's code means in `step`.
[[noreturn]] void stepFailed(Step step, std::string_view what, std::string_view hint = {});

// The same lines, without the throw: for a failure of which kvisp tells more
// (the bytes around a verify mismatch), which asks the engine again and so
// changes the register.
void reportFailure(std::string_view what, std::string_view hint = {});

// The same, with the status fixed whatever the code (a connection that does
// not come up is "cannot connect", time-out or not).
[[noreturn]] void stepFailedAs(std::string_view what, ExitCode code, std::string_view hint = {});

// The same, with kvisp's own finding of the reason (a port that does not
// open: no such file, permission, busy) in place of the engine's detail, which
// says the system's part of it again; the detail when kvisp found nothing.
[[noreturn]] void stepFailedBecause(std::string_view what, ExitCode code, std::string_view reason);

// The engine's result text as kvisp shows a target's words: printable
// characters as they are, any other byte as \xNN.
std::string shownText(std::string_view text);

}  // namespace kvisp
