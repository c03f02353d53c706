#include "failure.h"

#include <cstdio>
#include <string>

#include "console.h"
#include "engine_result.h"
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

// The messages of 26 and 28 end in "at ": the engine's result then holds
// the address in hexadecimal. Anything else there (a line that echoes leaves
// its own bytes) is no address, and is shown apart as what the target said.
std::string failingAddress() {
  const auto at = resultNumber(16);
  if (!at) return "?";
  char address[16];
  std::snprintf(address, sizeof address, "0x%X", *at);
  return address;
}

// The engine's detail is left out where kvisp's own reason says it again.
void report(std::string_view what, std::string_view hint, bool withDetail = true) {
  const ConsoleWrite write;
  const int code = ispGetLastError();
  const std::string address = code == kVerifyFail || code == kBlankCheckFail ? failingAddress() : "";
  std::fprintf(stderr, "kvisp: %.*s failed: %s%s (error %d)\n", static_cast<int>(what.size()), what.data(),
               ispGetLastErrorMssg(), address.c_str(), code);
  if (address == "?") {
    const char* result = ispGetLastResult();
    std::fprintf(stderr, "kvisp: the target's reply names no address: \"%s\"\n",
                 shownText(result != nullptr ? result : "").c_str());
  }
  const char* detail = ispGetLastErrorDetail();
  if (withDetail && detail != nullptr && *detail != '\0') std::fprintf(stderr, "kvisp: %s\n", detail);
  printHint(hint);
  printHint(hintOfCode(code));
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      shown.push_back(c);
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

void usageError(std::string_view text, std::string_view hint) {
  std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(text.size()), text.data());
  printHint(hint);
  throw Exit{kUsage};
}

void stepFailed(Step step, std::string_view what, std::string_view hint) {
  report(what, hint);
  throw Exit{exitCodeFor(ispGetLastError(), step)};
}

void reportFailure(std::string_view what, std::string_view hint) { report(what, hint); }

void stepFailedAs(std::string_view what, ExitCode code, std::string_view hint) {
  report(what, hint);
  throw Exit{code};
}

void stepFailedBecause(std::string_view what, ExitCode code, std::string_view reason) {
  report(what, reason, reason.empty());
  throw Exit{code};
}

}  // namespace kvisp
