// kvisp-usb-sim: plugs a simulated DFU device into a umockdev testbed and runs
// a command that sees it as a real one (libusb and the USB module included),
// for a trial run without hardware:
//   kvisp-usb-sim --target usb-dfu-01 -- COMMAND ARGS...
// The command's exit status is the program's. Without a command it prints the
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

int run(int argc, char** argv) {
  CLI::App app{"Simulated USB DFU device in a umockdev testbed"};
  std::string target;
  std::string protocolDir = kv::sim::defaultProtocolDir();
  unsigned address = 2;
  std::vector<std::string> command;
  app.add_option("--target", target, "Device model")->required()->check(CLI::IsMember(kv::sim::dfuModelNames()));
  app.add_option("--protocols", protocolDir, "Directory of the protocol files");
  app.add_option("--address", address, "Device address on bus 1")->check(CLI::Range(1, 127));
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
