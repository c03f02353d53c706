#include "failure.h"

#include <cstdio>

#include "console.h"
#include "kvjniisp.h"

namespace kvisp {

namespace {

void printHint(std::string_view hint) {
  if (!hint.empty()) std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(hint.size()), hint.data());
}

// The engine's detail is left out where kvisp's own reason says it again.
void report(std::string_view step, std::string_view hint, std::string_view suffix, bool withDetail = true) {
  beginConsoleLine();
  std::fprintf(stderr, "kvisp: %.*s failed: %s%.*s (error %d)\n", static_cast<int>(step.size()), step.data(),
               ispGetLastErrorMssg(), static_cast<int>(suffix.size()), suffix.data(), ispGetLastError());
  const char* detail = ispGetLastErrorDetail();
  if (withDetail && detail != nullptr && *detail != '\0') std::fprintf(stderr, "kvisp: %s\n", detail);
  printHint(hint);
}

}  // namespace

void usageError(std::string_view text, std::string_view hint) {
  std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(text.size()), text.data());
  printHint(hint);
  throw Exit{kUsage};
}

void stepFailed(std::string_view step, ExitCode otherwise, std::string_view hint, std::string_view suffix) {
  report(step, hint, suffix);
  throw Exit{exitCodeFor(ispGetLastError(), otherwise)};
}

void stepFailedAs(std::string_view step, ExitCode code, std::string_view hint) {
  report(step, hint, {});
  throw Exit{code};
}

void stepFailedBecause(std::string_view step, ExitCode code, std::string_view reason) {
  report(step, reason, {}, reason.empty());
  throw Exit{code};
}

}  // namespace kvisp
