#include "exit_codes.h"

#include <array>
#include <cstdio>
#include <string>

#include "register_codes.h"

namespace kvisp {

namespace {

constexpr std::array kRows = {
    ExitCodeRow{kSuccess, "success"},
    ExitCodeRow{kFailure, "other failure (the engine or its Java runtime cannot start)"},
    ExitCodeRow{kUsage, "usage error (bad option, unknown part, hardware or memory)"},
    ExitCodeRow{kCannotConnect, "cannot connect (the port does not open, or goes away, or the target does not answer)"},
    ExitCodeRow{kTargetRefused, "the target refused (protection set, wrong reply, command failed)"},
    ExitCodeRow{kVerifyMismatch, "verify mismatch"},
    ExitCodeRow{kTimeout, "time-out"},
    ExitCodeRow{kStopped, "stopped by the user (Ctrl-C)"},
    ExitCodeRow{kFileError, "file error (cannot open, invalid HEX or ELF file)"},
    ExitCodeRow{kNotBlank, "blank check failed"},
};

// The register's codes that name the kind of failure themselves; any other
// leaves the status to the step that failed.
struct RegisterRow {
  int first;
  int last;
  ExitCode code;
};

constexpr std::array kByRegister = {
    RegisterRow{kTimeoutError, kTimeoutError, kTimeout},
    RegisterRow{kCannotWriteToPort, kCannotWriteToPort, kCannotConnect},
    RegisterRow{kVerifyFail, kVerifyFail, kVerifyMismatch},
    RegisterRow{kBlankCheckFail, kBlankCheckFail, kNotBlank},
    RegisterRow{kCannotOpenFile, kInvalidHexPathname, kFileError},
};

}  // namespace

std::span<const ExitCodeRow> exitCodeTable() { return kRows; }

std::string exitCodeText() {
  std::string text;
  for (const auto& row : kRows) {
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "  %d  ", row.code);
    text.append(code.data()).append(row.meaning).push_back('\n');
  }
  return text;
}

ExitCode exitCodeFor(int registerCode, ExitCode otherwise) {
  for (const auto& row : kByRegister) {
    if (registerCode >= row.first && registerCode <= row.last) return row.code;
  }
  return otherwise;
}

}  // namespace kvisp
