#include "exit_codes.h"

#include <array>
#include <cstdio>
#include <string>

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

// Codes of the error register that name the kind of failure themselves.
constexpr int kTimeoutError = 4;
constexpr int kCannotWriteToPort = 17;  // the line went away (unplugged, hung up) mid-run
constexpr int kVerifyFail = 26;
constexpr int kBlankCheckFail = 28;
constexpr int kFirstFileError = 22;  // cannot open file .. HEX pathname
constexpr int kLastFileError = 25;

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
  if (registerCode == kTimeoutError) return kTimeout;
  if (registerCode == kCannotWriteToPort) return kCannotConnect;
  if (registerCode == kVerifyFail) return kVerifyMismatch;
  if (registerCode == kBlankCheckFail) return kNotBlank;
  if (registerCode >= kFirstFileError && registerCode <= kLastFileError) return kFileError;
  return otherwise;
}

}  // namespace kvisp
