// What the simulator programs share: serving until standard input closes, and
// a main that reports an escaping exception under the program's name.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace kv::sim {

// Returns when standard input reaches its end or fails.
inline void serveUntilStdinCloses() {
  std::array<char, 256> ignored{};
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, ignored.data(), ignored.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
}

// run's status, or 1 after printing "PROGRAM: WHAT" when it throws.
inline int runProgram(const char* program, int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: failed\n", program);
  }
  return 1;
}

}  // namespace kv::sim
