#include "exit_codes.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "register_codes.h"

namespace kvisp {

namespace {

constexpr std::array kRows = {
    ExitCodeRow{kSuccess, "success"},
    ExitCodeRow{kFailure, "other failure (the engine or its Java runtime cannot start)"},
    ExitCodeRow{kUsage, "usage error (bad option, unknown part, hardware or memory, an address outside the memory)"},
    ExitCodeRow{kCannotConnect,
                "cannot connect (the port does not open, or goes away, or the target does not answer, or the line "
                "only echoes)"},
    ExitCodeRow{kTargetRefused, "the target refused (protection set, wrong reply, command failed)"},
    ExitCodeRow{kVerifyMismatch, "verify mismatch"},
    ExitCodeRow{kTimeout, "time-out"},
    ExitCodeRow{kStopped, "stopped by the user (Ctrl-C)"},
    ExitCodeRow{kFileError, "file error (cannot open, invalid HEX or ELF file, no data in it)"},
    ExitCodeRow{kNotBlank, "blank check failed"},
};

// The status of a step whose register code says nothing of its own there.
struct StepRow {
  Step step;
  ExitCode code;
};

constexpr std::array kByStep = {
    StepRow{Step::engine, kFailure},
    StepRow{Step::connect, kCannotConnect},
    StepRow{Step::load, kFileError},
    StepRow{Step::target, kTargetRefused},
    StepRow{Step::blankCheck, kTargetRefused},
    StepRow{Step::program, kTargetRefused},
    StepRow{Step::verify, kTargetRefused},
    StepRow{Step::read, kTargetRefused},
    StepRow{Step::fill, kUsage},
    StepRow{Step::serialize, kTargetRefused},
    StepRow{Step::debugProgrammer, kCannotConnect},
};

using StepSet = unsigned;

constexpr StepSet stepsOf(std::initializer_list<Step> steps) {
  StepSet set = 0;
  for (const Step step : steps) set |= 1U << static_cast<unsigned>(step);
  return set;
}

constexpr StepSet kEveryStep = ~StepSet{0};

// The register's codes that name the outcome themselves, in the steps where
// they do; the first row that fits decides.
struct RegisterRow {
  int first;
  int last;
  StepSet steps;
  ExitCode code;
};

constexpr std::array kByRegister = {
    RegisterRow{kTimeoutError, kTimeoutError, kEveryStep, kTimeout},
    // The block reader stores 5 before its first block: left there, no block
    // came back within its wait.
    RegisterRow{kReadingError, kReadingError, stepsOf({Step::read, Step::verify}), kTimeout},
    RegisterRow{kCannotWriteToPort, kCannotWriteToPort, kEveryStep, kCannotConnect},
    RegisterRow{kNoUsbDevice, kCannotReadUsb, kEveryStep, kCannotConnect},
    RegisterRow{kDeviceProtected1, kDeviceProtected3, kEveryStep, kTargetRefused},
    RegisterRow{kCannotOpenFile, kInvalidHexPathname, kEveryStep, kFileError},
    RegisterRow{kVerifyFail, kVerifyFail, stepsOf({Step::verify}), kVerifyMismatch},
    RegisterRow{kBlankCheckFail, kBlankCheckFail, stepsOf({Step::blankCheck}), kNotBlank},
    // A range or an offset the memory does not have.
    RegisterRow{kAddressOutOfRange, kAddressOutOfRange,
                stepsOf({Step::blankCheck, Step::program, Step::verify, Step::read, Step::fill, Step::serialize}),
                kUsage},
    RegisterRow{kSerialOutOfRange, kSerialNot64Bit, stepsOf({Step::serialize}), kUsage},
    RegisterRow{kJvmError, kJvmError, kEveryStep, kFailure},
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

ExitCode exitCodeFor(int registerCode, Step step) {
  const StepSet set = stepsOf({step});
  for (const auto& row : kByRegister) {
    if (registerCode >= row.first && registerCode <= row.last && (row.steps & set) != 0) return row.code;
  }
  for (const auto& row : kByStep) {
    if (row.step == step) return row.code;
  }
  return kFailure;
}

ExitCode exitCodeWithLineGone(ExitCode status) {
  // A usage or file error, or a stop, is what it was, line or no line.
  switch (status) {
    case kSuccess:
    case kUsage:
    case kStopped:
    case kFileError:
      return status;
    default:
      return kCannotConnect;
  }
}

}  // namespace kvisp
