// kvisp-usb-sim: plugs a simulated DFU device into a umockdev testbed and runs
// a command that sees it as a real one (libusb and the USB module included),
// for a trial run without hardware:
//   kvisp-usb-sim --target usb-dfu-01 [--stall-after 3 ...] -- COMMAND ARGS...
// The command's exit status is the program's. The device's faults (a short
// upload, a stall, no status, silence, unplugging, busy, a power cut) on the
// command line reproduce a failing session. Without a command it prints the
// settings another program needs to see the device and serves until stdin
// closes.
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "sim/program_main.h"
#include "sim/serial_models.h"
#include "sim/usb_dfu/dfu_models.h"
#include "sim/usb_dfu/usbfs_testbed.h"

extern char** environ;

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

// The testbed needs umockdev's preload library in this process and in the
// command: start again with it.
[[noreturn]] void restartWithPreload(char** argv) {
  const char* old = std::getenv("LD_PRELOAD");
  const std::string preload = old != nullptr && *old != '\0' ? std::string(kPreload) + ":" + old : kPreload;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "kvisp-usb-sim: cannot start again with %s: %s\n", kPreload, std::strerror(errno));
  std::exit(1);
}

int runCommand(std::vector<std::string>& command) {
  std::vector<char*> args;
  args.reserve(command.size() + 1);
  for (auto& a : command) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    execvp(args[0], args.data());
    std::fprintf(stderr, "kvisp-usb-sim: %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

using Fault = kv::sim::DfuBootLoader::Fault;

// A fault of the command line: the downloads the device takes before it
// plays on the next request, and for the status faults how many in a row.
struct FaultOption {
  const char* name;
  Fault fault;
  const char* help;
  bool repeats;
  std::vector<std::size_t> values;
};

int run(int argc, char** argv) {
  CLI::App app{"Simulated USB DFU device in a umockdev testbed"};
  std::string target;
  std::string protocolDir = kv::sim::defaultProtocolDir();
  unsigned address = 2;
  std::vector<std::string> command;
  std::optional<std::size_t> powerCutAfter;
  std::vector<FaultOption> faults{
      {"--short-upload-after", Fault::shortUpload, "The first upload after N downloads is a byte short", false, {}},
      {"--no-status-after", Fault::noStatus, "The first COUNT (1) status requests after N downloads stall", true, {}},
      {"--stall-after", Fault::stall, "The first request after N downloads stalls", false, {}},
      {"--silence-after", Fault::silent, "The first request after N downloads is never answered", false, {}},
      {"--unplug-after", Fault::gone, "The device is unplugged at the first request after N downloads", false, {}},
      {"--busy-after", Fault::busy, "The first COUNT (1) status requests after N downloads say it is busy", true, {}},
  };
  app.add_option("--target", target, "Device model")->required()->check(CLI::IsMember(kv::sim::dfuModelNames()));
  app.add_option("--protocols", protocolDir, "Directory of the protocol files");
  app.add_option("--address", address, "Device address on bus 1")->check(CLI::Range(1, 127));
  for (auto& f : faults) {
    app.add_option(f.name, f.values, f.help)->expected(1, f.repeats ? 2 : 1)->type_name(f.repeats ? "N [COUNT]" : "N");
  }
  app.add_option("--power-cut-after", powerCutAfter,
                 "Cut the device's power once it has stored N bytes, in the middle of a download; it comes back, "
                 "with what it stored, when a program next opens it")
      ->type_name("N");
  bool timed = false;
  app.add_flag("--timed", timed,
               "Take a full-speed device's time: whole 1 ms frames per control transfer, 2 ms per 128-byte flash "
               "page written; after the command, print on stderr the time its requests would have taken with a host "
               "that took none (\"modelled SECONDS\")");
  app.add_option("command", command, "Command to run with the device plugged in")->expected(-1);
  app.positionals_at_end();
  CLI11_PARSE(app, argc, argv);

  if (!kv::sim::UsbfsTestbed::available()) restartWithPreload(argv);
  auto model = kv::sim::makeDfuModel(target, protocolDir);
  for (const auto& f : faults) {
    if (f.values.empty()) continue;
    const int count = f.values.size() > 1 ? static_cast<int>(f.values[1]) : 1;
    model->bootLoader->injectAfter(f.fault, f.values[0], count);
  }
  if (powerCutAfter) model->bootLoader->cutPowerAfter(*powerCutAfter);
  model->identity.address = static_cast<std::uint8_t>(address);
  model->bootLoader->timed(timed);
  kv::sim::UsbfsTestbed testbed;
  testbed.add(model->identity, model->bootLoader);
  if (!command.empty()) {
    const int status = runCommand(command);
    if (timed) {
      std::fprintf(stderr, "modelled %.6f\n", std::chrono::duration<double>(model->bootLoader->modelled()).count());
    }
    return status;
  }

  std::printf("device %04x:%04x on bus 001 address %03u\n", model->identity.vendor, model->identity.product, address);
  std::printf("LD_PRELOAD=%s UMOCKDEV_DIR=%s\n", std::getenv("LD_PRELOAD"), std::getenv("UMOCKDEV_DIR"));
  std::fflush(stdout);
  kv::sim::serveUntilStdinCloses();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return kv::sim::runProgram("kvisp-usb-sim", run, argc, argv); }
