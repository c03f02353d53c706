/*
 * Goes through the bound operations in order, asks each for its warning, and lets the run continue
 * only if every warning is covered by --force or by a typed yes; the first refusal throws and ends
 * the loop.
 */
#include "confirmation.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "failure.h"
#include "interrupt.h"

namespace kvisp {

namespace {

bool yes(std::string answer) {
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

}  // namespace

void confirmWrites(const Options& options, const std::vector<BoundCommand>& operations) {
  // Standard error counts too, because the question is printed there; with it redirected nobody
  // would see what is being asked.
  const bool person = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
  for (const auto& operation : operations) {
    if (!operation.command.warning) continue;
    const std::string warning = operation.command.warning(operation.values);
    if (warning.empty()) continue;
    if (options.force) {
      if (!options.quiet) std::fprintf(stderr, "kvisp: %s (--force: no question asked)\n", warning.c_str());
      continue;
    }
    std::fprintf(stderr, "kvisp: %s\n", warning.c_str());
    if (!person) {
      usageError("this write needs a confirmation: from a script, give --force", "nothing has been written");
    }
    std::fprintf(stderr, "kvisp: go ahead? [y/N] ");
    std::fflush(stderr);
    std::string answer;
    const WaitingForAnswer waiting;
    // End of input counts as a no, like an empty line.
    if (!std::getline(std::cin, answer) || !yes(answer)) {
      std::fprintf(stderr, "kvisp: not confirmed: nothing has been written\n");
      throw Exit{kStopped};
    }
  }
}

}  // namespace kvisp
