#include "failure.h"

#include <cstdio>

#include "console.h"
#include "kvjniisp.h"
#include "register_codes.h"

namespace kvisp {

namespace {

// Each line of a hint on a line of its own.
void printHint(std::string_view hint) {
  while (!hint.empty()) {
    const auto end = hint.find('\n');
    const std::string_view line = hint.substr(0, end);
    std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(line.size()), line.data());
    hint = end == std::string_view::npos ? std::string_view() : hint.substr(end + 1);
  }
}

// What a code tells the user to do whatever the step.
std::string_view hintOfCode(int code) {
  if (code >= kDeviceProtected1 && code <= kDeviceProtected3) {
    return "the target is protected: an erase lifts the protection, and clears the flash (the operation erase; a "
           "program erases first unless --no-erase is given)";
  }
  return {};
}

// The engine's detail is left out where kvisp's own reason says it again.
void report(std::string_view step, const FailureRecord& failure, std::string_view hint, std::string_view suffix,
            bool withDetail = true) {
  const ConsoleWrite write;
  std::fprintf(stderr, "kvisp: %.*s failed: %s%.*s (error %d)\n", static_cast<int>(step.size()), step.data(),
               failure.message.c_str(), static_cast<int>(suffix.size()), suffix.data(), failure.code);
  if (withDetail && !failure.detail.empty()) std::fprintf(stderr, "kvisp: %s\n", failure.detail.c_str());
  printHint(hint);
  printHint(hintOfCode(failure.code));
}

}  // namespace

FailureRecord currentFailure() {
  const char* message = ispGetLastErrorMssg();
  const char* detail = ispGetLastErrorDetail();
  return {ispGetLastError(), message != nullptr ? message : "", detail != nullptr ? detail : ""};
}

void usageError(std::string_view text, std::string_view hint) {
  std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(text.size()), text.data());
  printHint(hint);
  throw Exit{kUsage};
}

void stepFailed(std::string_view step, ExitCode otherwise, std::string_view hint, std::string_view suffix) {
  stepFailed(step, currentFailure(), otherwise, hint, suffix);
}

void stepFailed(std::string_view step, const FailureRecord& failure, ExitCode otherwise, std::string_view hint,
                std::string_view suffix) {
  report(step, failure, hint, suffix);
  throw Exit{exitCodeFor(failure.code, otherwise)};
}

void stepFailedAs(std::string_view step, ExitCode code, std::string_view hint) {
  report(step, currentFailure(), hint, {});
  throw Exit{code};
}

void stepFailedBecause(std::string_view step, ExitCode code, std::string_view reason) {
  report(step, currentFailure(), reason, {}, reason.empty());
  throw Exit{code};
}

}  // namespace kvisp
