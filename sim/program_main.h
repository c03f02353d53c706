// What the simulator programs share: serving until standard input closes, and
// a main that reports an escaping exception under the program's name.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kv::sim {

// Returns when standard input reaches its end or fails; each line read on
// the way (without its end) goes to `onLine`, when there is one.
inline void serveUntilStdinCloses(const std::function<void(std::string_view)>& onLine = {}) {
  std::array<char, 256> chunk{};
  std::string line;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
    if (n < 0 || !onLine) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[static_cast<std::size_t>(i)] != '\n') {
        // A person's line, not a file: what runs past a screenful is dropped.
        if (line.size() < chunk.size()) line += chunk[static_cast<std::size_t>(i)];
        continue;
      }
      onLine(line);
      line.clear();
    }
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
