// kvisp-sim: starts a simulated target behind a pseudo-terminal, prints the
// terminal's path on its first line and serves until stdin closes or it is
// killed.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "sim/models.h"
#include "sim/pty_target.h"

int main(int argc, char** argv) {
  CLI::App app{"Simulated boot-loader target behind a pseudo-terminal"};
  std::string target;
  unsigned baud = 0;
  app.add_option("--target", target, "Target model")->required()->check(CLI::IsMember(kv::sim::modelNames()));
  app.add_option("--baud", baud, "Pace both directions like a line of this rate (0: as fast as the pty)");
  CLI11_PARSE(app, argc, argv);

  try {
    kv::sim::PtyTarget sim(kv::sim::makeModel(target), {baud});
    std::printf("%s\n", sim.path().c_str());
    std::fflush(stdout);
    std::array<char, 256> ignored{};
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, ignored.data(), ignored.size());
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvisp-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
