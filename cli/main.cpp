// kvisp: programs a target through the engine's C door. A part, a hardware
// choice and a list of operations, run in order up to the first failure.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "console_observer.h"
#include "exit_codes.h"
#include "failure.h"
#include "hardware.h"
#include "host_files.h"
#include "interrupt.h"
#include "kvjniisp.h"
#include "memories.h"
#include "options.h"
#include "register_codes.h"
#include "session.h"

namespace kvisp {

namespace {

constexpr const char* kVersion = "1.0.3";

std::string footer() {
  return "Operations run in the order given and stop at the first failure. A file is read\n"
         "as Intel HEX or ELF by its extension (.hex .ihx .ihex, .elf), or as -f says.\n"
         "Ctrl-C stops a long operation after its current block and reports where.\n"
         "kvisp OPERATION --help tells an operation's arguments and options.\n"
         "\n"
         "Example:\n"
         "  kvisp -d ZR4410PK -H rs232 -p /dev/ttyUSB0 -b 115200 erase blankcheck program app.hex verify\n"
         "  kvisp-sim --target rs232-i01     (a simulated target: prints the port to use)\n"
         "\n"
         "Environment: KVISP_HOME (part and protocol files), JAVA_HOME (the Java runtime),\n"
         "KVISP_DRIVER_PATH (driver modules), KVISP_JVM_OPTIONS (extra Java VM options).\n"
         "\n"
         "Exit status:\n" +
         exitCodeText();
}

// Lists each operation with its arguments ("program FILE", "verify [FILE]"),
// so that --help alone shows how to write a command line.
class OperationFormatter : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string usage = sub->get_name();
    for (const CLI::Option* o : sub->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
      const std::string name = o->get_name(true);
      usage += o->get_required() ? " " + name : " [" + name + "]";
    }
    if (!sub->get_options([](const CLI::Option* o) { return o->nonpositional() && o->get_name() != "--help"; })
             .empty()) {
      usage += " [OPTIONS]";
    }
    std::stringstream out;
    CLI::detail::format_help(out, usage, sub->get_description(), get_column_width());
    return out.str();
  }
};

std::string joined(const std::vector<std::string>& choices) {
  std::string text;
  for (const auto& choice : choices) text += (text.empty() ? "" : "|") + choice;
  return text;
}

// The files the operations read, before anything starts: a wrong name fails
// in a moment, not after the engine started and the target was synchronised.
void checkInputFiles(const std::vector<Command>& commands, const std::vector<std::vector<std::string>>& values,
                     const std::vector<CLI::App*>& subcommands, const std::vector<CLI::App*>& parsed) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (std::find(parsed.begin(), parsed.end(), subcommands[i]) == parsed.end()) continue;
    for (std::size_t a = 0; a < commands[i].arguments.size(); ++a) {
      const std::string& path = values[i][a];
      if (!commands[i].arguments[a].inputFile || path.empty() || ::access(path.c_str(), R_OK) == 0) continue;
      const int error = errno;
      std::fprintf(stderr, "kvisp: loading %s failed: %s\nkvisp: %s: %s\n", path.c_str(),
                   ispGetErrorMssgFromIdx(kCannotOpenFile), path.c_str(), std::strerror(error));
      throw Exit{kFileError};
    }
  }
}

// An operation named twice on the command line: each runs once a run, and
// the parser takes the second one's words for stray arguments.
std::string repeatedOperation(const std::vector<Command>& commands, int argc, char** argv) {
  for (const auto& c : commands) {
    if (std::count(argv + 1, argv + argc, c.name) > 1) return c.name;
  }
  return {};
}

void printList(const std::vector<std::string>& names) {
  for (const auto& name : names) std::printf("%s\n", name.c_str());
}

// Makes the Java VM leave the signals to kvisp (Ctrl-C must reach the
// watcher, not shut the VM down in the middle of a block) and keep no
// performance-data file: the VM is never shut down, so it would leave one in
// /tmp/hsperfdata_USER after every run.
void kvispJavaOptions() {
  std::string options = "-Xrs -XX:-UsePerfData";
  if (const char* user = std::getenv("KVISP_JVM_OPTIONS"); user != nullptr && *user != '\0') {
    options.append(" ").append(user);
  }
  setenv("KVISP_JVM_OPTIONS", options.c_str(), 1);
}

int run(int argc, char** argv) {
  Options o;
  CLI::App app{"kvisp: programs microcontrollers through their resident boot loader", "kvisp"};
  app.footer(footer());
  auto formatter = std::make_shared<OperationFormatter>();
  formatter->label("SUBCOMMAND", "OPERATION...");
  formatter->column_width(36);
  app.formatter(formatter);
  app.fallthrough();
  bool listDevices = false;
  bool listProtocols = false;
  bool version = false;
  app.add_option("-d,--device", o.part, "Part name (case-sensitive; see --list-devices)")->type_name("PART");
  app.add_option("-H,--hardware", o.hardware, "Communication hardware: " + hardwareNames())
      ->capture_default_str()
      ->type_name("NAME");
  app.add_option("-p,--port", o.port, "Port of the hardware (serial line: /dev/ttyUSB0, ...)")->type_name("PORT");
  app.add_option("-b,--baud", o.baud, "Baud rate of the serial line")->capture_default_str()->type_name("RATE");
  app.add_option("--bitrate", o.canBitrate, "Bit rate of the CAN bus in kbit/s (CAN adapters)")
      ->capture_default_str()
      ->type_name("KBIT");
  app.add_option("--node", o.canNode, "Number of the CAN node to program (0 to 255)")
      ->capture_default_str()
      ->type_name("N");
  app.add_option("-m,--memory", o.memory, "Memory the operations work on: " + memoryNames())
      ->capture_default_str()
      ->type_name("NAME");
  app.add_option("-f,--format", o.format, "Format of the files: ihex or elf (default: by extension)")
      ->check(CLI::IsMember({"ihex", "elf"}).description(""))
      ->type_name("ihex|elf");
  app.add_option("--timeout", o.timeoutSeconds, "Time-out of every target reply, in seconds (10 to 3600)")
      ->check(CLI::Range(10U, 3600U).description(""))
      ->type_name("SECONDS");
  app.add_flag("--auto-isp", o.autoIsp, "Pulse DTR and RTS to start the target's boot loader");
  app.add_option("--log", o.logFile, "Write the engine's log (banners and frames) to FILE")->type_name("FILE");
  app.add_flag("-v", o.verbosity, "Show the engine's banners (-vv: and every frame)");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
  app.add_flag("--list-devices", listDevices, "List the installed parts");
  app.add_flag("--list-protocols", listProtocols, "List the installed protocols");
  app.add_flag("-V,--version", version, "Print the version and the engine's identification");

  const auto commands = allCommands();
  std::vector<std::vector<std::string>> values(commands.size());
  std::vector<std::vector<char>> flags(commands.size());  // bool has no stable element to bind
  std::vector<CLI::App*> subcommands;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto& c = commands[i];
    CLI::App* sub = app.add_subcommand(c.name, c.help);
    sub->fallthrough();
    sub->group("Operations");
    sub->footer("The options before the operations (-d, -p, ...) serve them all: see kvisp --help.");
    values[i].resize(c.arguments.size() + c.options.size());
    flags[i].resize(c.options.size());
    for (std::size_t a = 0; a < c.arguments.size(); ++a) {
      auto* option = sub->add_option(c.arguments[a].name, values[i][a], c.arguments[a].help)->type_name("");
      if (c.arguments[a].required) option->required();
    }
    for (std::size_t k = 0; k < c.options.size(); ++k) {
      const auto& o = c.options[k];
      if (o.flag) {
        sub->add_flag(o.name, flags[i][k], o.help);
        continue;
      }
      auto* option = sub->add_option(o.name, values[i][c.arguments.size() + k], o.help);
      if (!o.choices.empty()) option->check(CLI::IsMember(o.choices).description(""))->type_name(joined(o.choices));
    }
    subcommands.push_back(sub);
  }

  if (argc <= 1) {
    std::fprintf(stderr, "kvisp: %s\n", ispGetErrorMssgFromIdx(kNoArgument));
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "kvisp: %s\n", e.what());
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      if (const std::string twice = repeatedOperation(commands, argc, argv); !twice.empty()) {
        std::fprintf(stderr, "kvisp: the operation %s is given more than once: run kvisp again for the next\n",
                     twice.c_str());
        return kUsage;
      }
      std::string names;
      for (const auto& c : commands) names += (names.empty() ? "" : ", ") + c.name;
      std::fprintf(stderr, "kvisp: the operations are %s (kvisp OPERATION --help tells their arguments)\n",
                   names.c_str());
    } else {
      std::fprintf(stderr, "kvisp: see kvisp --help, and kvisp OPERATION --help for the arguments of one\n");
    }
    return kUsage;
  }

  if (version) {
    std::printf("kvisp %s\nengine: %s\n", kVersion, engineIdentification().c_str());
    return kSuccess;
  }
  if (listDevices || listProtocols) {
    if (listDevices) printList(partNames());
    if (listProtocols) printList(protocolNames());
    return kSuccess;
  }

  const auto parsed = app.get_subcommands();
  if (o.part.empty())
    usageError(ispGetErrorMssgFromIdx(kDeviceSwitchMissing), "name the part with -d (see --list-devices)");
  if (parsed.empty()) usageError(ispGetErrorMssgFromIdx(kNoOperation), "give one or more operations; see --help");
  const Hardware* hardware = findHardware(o.hardware);
  if (hardware == nullptr) usageError("unknown hardware \"" + o.hardware + "\"", "kvisp knows " + hardwareNames());
  hardware->check(o);
  if (!memoryIndex(o.memory)) usageError("unknown memory \"" + o.memory + "\"", "kvisp knows " + memoryNames());
  for (auto* sub : parsed) {
    if (sub->count() > 1) usageError("the operation " + sub->get_name() + " is given more than once");
  }

  checkInputFiles(commands, values, subcommands, parsed);

  kvispJavaOptions();
  ConsoleObserver console(o);
  Session session(o, console);
  for (auto* sub : parsed) {
    if (interruptRequested()) {
      std::fprintf(stderr, "kvisp: stopped by the user before %s\n", sub->get_name().c_str());
      return kStopped;
    }
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
      if (subcommands[i] != sub) continue;
      for (std::size_t k = 0; k < flags[i].size(); ++k) {
        if (flags[i][k] != 0) values[i][commands[i].arguments.size() + k] = "1";
      }
      commands[i].run(session, values[i]);
    }
  }
  if (interruptRequested()) return kStopped;
  return kSuccess;
}

}  // namespace

}  // namespace kvisp

int main(int argc, char** argv) {
  kvisp::trackStandardOutput();
  kvisp::watchInterrupts();
  try {
    return kvisp::run(argc, argv);
  } catch (const kvisp::Exit& e) {
    return e.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvisp: %s\n", e.what());
  }
  return kvisp::kFailure;
}
