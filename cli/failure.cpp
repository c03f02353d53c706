#include "failure.h"

#include <cstdio>
#include <string>

#include "console.h"
#include "engine_result.h"
#include "kvjniisp.h"
#include "register_codes.h"

namespace kvisp {

namespace {

void printHint(std::string_view hint) {
  if (!hint.empty()) std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(hint.size()), hint.data());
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
  beginConsoleLine();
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

void stepFailedAs(std::string_view what, ExitCode code, std::string_view hint) {
  report(what, hint);
  throw Exit{code};
}

void stepFailedBecause(std::string_view what, ExitCode code, std::string_view reason) {
  report(what, reason, reason.empty());
  throw Exit{code};
}

}  // namespace kvisp
