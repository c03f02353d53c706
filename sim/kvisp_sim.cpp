// kvisp-sim: starts a simulated target behind a pseudo-terminal, prints the
// terminal's path on its first line and serves until stdin closes or it is
// told to stop; --detach serves in the background. A line "power-on" on
// stdin switches a target whose power was cut on again (it answers "power
// on"). Faults on the command line let a user, a script or a test outside the
// project reproduce a failing session.
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "sim/models.h"
#include "sim/program_main.h"
#include "sim/pty_target.h"
#include "sim/serving.h"

namespace {

// Everything the command line sets, in one place: a new option is a member
// here, a line in addOptions and, when it touches the model, one in prepare.
struct SimOptions {
  std::string target;
  kv::sim::PtyOptions pty;
  kv::sim::ServeOptions serve;
  unsigned delayMs = 0;
  int protectLevel = 0;          // 0: as the target starts
  std::uint32_t flashBytes = 0;  // 0: the device's own
  bool count = false;
  std::optional<std::size_t> powerCutAfter;
};

void addOptions(CLI::App& app, SimOptions& o) {
  app.add_option("--target", o.target, "Target model")->required()->check(CLI::IsMember(kv::sim::modelNames()));
  app.add_option("--baud", o.pty.baud, "Pace both directions like a line of this rate (0: as fast as the pty)");
  app.add_option("--drop", o.pty.dropFirst, "Drop the target's first N replies (1 when N is not given)")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::PositiveNumber);
  app.add_option("--delay", o.delayMs, "Send every reply MS milliseconds late")->type_name("MS");
  app.add_option("--garble", o.pty.garbleRate, "Change each character of a reply with this probability (0 to 1)")
      ->type_name("RATE")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--garble-seed", o.pty.garbleSeed, "Seed of --garble's choice of characters");
  app.add_option("--hang-up-after", o.pty.hangUpAfter, "After N replies, hang the line up when the host sends again")
      ->check(CLI::PositiveNumber);
  app.add_flag("--silent", o.pty.silent, "Answer nothing at all");
  app.add_option("--silent-after", o.pty.silentAfter, "Answer the host's first N commands, then nothing")
      ->check(CLI::PositiveNumber);
  app.add_option("--protect", o.protectLevel,
                 "Start with the memories protected: 1 writes refused (when LEVEL is not given), 2 reads "
                 "too, 3 locked")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::Range(1, 3))
      ->type_name("LEVEL");
  app.add_option("--flash", o.flashBytes,
                 "Give a serial boot loader's flash this many bytes (up to 16 pages of 64 KiB)")
      ->check(CLI::Range(1U, 0x100000U))
      ->type_name("BYTES");
  app.add_option("--power-cut-after", o.powerCutAfter,
                 "Cut the target's power once it has stored N bytes, in the middle of a write; it answers "
                 "nothing until a line \"power-on\" comes on standard input")
      ->type_name("N");
  auto* count = app.add_flag("--count", o.count,
                             "Answer each line on stdin with what has crossed the line so far: \"in N out N modelled "
                             "SECONDS\" (characters each way; the time a paced line and the device were busy, "
                             "exchange by exchange); serves until stdin closes");
  auto* detach = app.add_flag("--detach", o.serve.detach,
                              "Serve in the background: print the terminal, return at once, serve until SIGTERM");
  app.add_option("--pid-file", o.serve.pidFile, "Write the serving process's id to FILE (removed when it ends)")
      ->type_name("FILE");
  // The counts are asked for on standard input, which a detached one has not.
  count->excludes(detach);
}

// --count: in the foreground, each line on stdin answered with the counts.
// A line "power-on" a person types while the target serves: the target whose
// power was cut is on again. False for any other line.
bool powerOn(kv::sim::PtyTarget& sim, std::string_view line) {
  if (line != "power-on") return false;
  sim.withModel([](kv::sim::TargetModel& m) {
    m.restorePower();
    return 0;
  });
  // On the output, after the path: a script waits for it before it goes on.
  std::printf("power on\n");
  std::fflush(stdout);
  return true;
}

int serveCounting(std::unique_ptr<kv::sim::TargetModel> model, const kv::sim::PtyOptions& pty) {
  kv::sim::PtyTarget sim(std::move(model), pty);
  std::printf("%s\n", sim.path().c_str());
  std::fflush(stdout);
  std::array<char, 256> line{};
  while (std::fgets(line.data(), line.size(), stdin) != nullptr) {
    std::string_view text(line.data());
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (powerOn(sim, text)) continue;
    const auto stats = sim.lineStats();
    std::printf("in %zu out %zu modelled %.6f\n", stats.in, stats.out,
                std::chrono::duration<double>(stats.modelled).count());
    std::fflush(stdout);
  }
  return 0;
}

// The model the options ask for; throws when they ask what it cannot do.
std::unique_ptr<kv::sim::TargetModel> prepare(SimOptions& o) {
  auto model = kv::sim::makeModel(o.target, o.flashBytes);
  if (!model) throw CLI::ValidationError("--flash", "the " + o.target + " target's flash has a size of its own");
  o.pty.replyDelay = std::chrono::milliseconds(o.delayMs);
  if (o.protectLevel != 0 && !model->protect(o.protectLevel)) {
    throw CLI::ValidationError("--protect", "the " + o.target + " target has no memory to protect");
  }
  if (o.powerCutAfter && !model->cutPowerAfter(*o.powerCutAfter)) {
    throw CLI::ValidationError("--power-cut-after", "the " + o.target + " target has no memory to cut");
  }
  return model;
}

int run(int argc, char** argv) {
  CLI::App app{"Simulated boot-loader target behind a pseudo-terminal"};
  app.footer(
      "Prints the terminal to give to kvisp -p on its first line, then serves until its standard input\n"
      "closes (Ctrl-D, or the end of a pipe) or it gets SIGTERM, SIGINT or SIGHUP. Started with & in an\n"
      "interactive shell it stops at the first read of the terminal, and in a script with no input it\n"
      "ends at once: use --detach there (port=$(kvisp-sim --target rs232-i01 --detach --pid-file sim.pid),\n"
      "then kill $(cat sim.pid) when done).");
  SimOptions options;
  addOptions(app, options);
  std::unique_ptr<kv::sim::TargetModel> model;
  try {
    app.parse(argc, argv);
    model = prepare(options);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (options.count) return serveCounting(std::move(model), options.pty);
  // Made in the process that serves (a detached one is forked first).
  std::unique_ptr<kv::sim::PtyTarget> sim;
  options.serve.onLine = [&](std::string_view line) {
    if (sim && !powerOn(*sim, line)) {
      std::fprintf(stderr, "kvisp-sim: unknown command \"%.*s\" (power-on)\n", static_cast<int>(line.size()),
                   line.data());
    }
  };
  return kv::sim::serve(options.serve, [&] {
    sim = std::make_unique<kv::sim::PtyTarget>(std::move(model), options.pty);
    return sim->path();
  });
}

}  // namespace

int main(int argc, char** argv) { return kv::sim::runProgram("kvisp-sim", run, argc, argv); }
