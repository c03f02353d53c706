#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "exit_codes.h"
#include "failure.h"
#include "hardware.h"
#include "kvjniisp.h"
#include "memories.h"
#include "register_codes.h"

namespace kvisp {

namespace {

std::string footer() {
  return "Operations run in the order given and stop at the first failure. A file is read\n"
         "as Intel HEX, ELF or raw binary by its extension (.hex .ihx .ihex, .elf, .bin), or\n"
         "as -f says; - is standard input (program) or standard output (read).\n"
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

// Where the parser leaves one operation's words (it must not move while the
// parser lives).
struct Binding {
  const Command* command;
  CLI::App* sub;
  std::vector<std::string> values;  // arguments, then options
  std::vector<char> flags;          // bool has no stable element to bind
};

// kvisp's own options, bound to `request`.
void addOptions(CLI::App& app, Request& request) {
  Options& o = request.options;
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
  app.add_option("-f,--format", o.format, "Format of the files: ihex, elf or bin (default: by extension)")
      ->check(CLI::IsMember({"ihex", "elf", "bin"}).description(""))
      ->type_name("ihex|elf|bin");
  app.add_option("--base", o.base, "Address of a raw binary's first byte, in hexadecimal (default: the memory's first)")
      ->type_name("ADDR");
  app.add_option("--timeout", o.timeoutSeconds, "Time-out of every target reply, in seconds (10 to 3600)")
      ->check(CLI::Range(10U, 3600U).description(""))
      ->type_name("SECONDS");
  app.add_flag("--auto-isp", o.autoIsp, "Pulse DTR and RTS to start the target's boot loader");
  app.add_option("--log", o.logFile, "Write the engine's log (banners and frames) to FILE")->type_name("FILE");
  app.add_flag("-v", o.verbosity, "Show the engine's banners (-vv: and every frame)");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
  app.add_flag("--list-devices", request.listDevices, "List the installed parts");
  app.add_flag("--list-protocols", request.listProtocols, "List the installed protocols");
  app.add_flag("-V,--version", request.version, "Print the version and the engine's identification");
  addProductionOptions(app, o);
  addConfigurationOptions(app, request.configuration);
  app.add_flag("--plan", request.plan,
               "Print what the run would do (steps, pages, blocks, bytes, time) and do nothing");
}

void addOperation(CLI::App& app, Binding& b) {
  const Command& c = *b.command;
  b.sub = app.add_subcommand(c.name, c.help);
  b.sub->fallthrough();
  b.sub->group(c.standalone ? "Tools" : "Operations");
  b.sub->footer("The options before the operations (-d, -p, ...) serve them all: see kvisp --help.");
  b.values.resize(c.arguments.size() + c.options.size());
  b.flags.resize(c.options.size());
  for (std::size_t a = 0; a < c.arguments.size(); ++a) {
    auto* option = b.sub->add_option(c.arguments[a].name, b.values[a], c.arguments[a].help)->type_name("");
    if (c.arguments[a].required) option->required();
  }
  for (std::size_t k = 0; k < c.options.size(); ++k) {
    const auto& o = c.options[k];
    if (o.flag) {
      b.sub->add_flag(o.name, b.flags[k], o.help);
      continue;
    }
    auto* option = b.sub->add_option(o.name, b.values[c.arguments.size() + k], o.help);
    if (!o.choices.empty()) option->check(CLI::IsMember(o.choices).description(""))->type_name(joined(o.choices));
  }
}

// The values as Command::run takes them: a flag given is "1".
BoundCommand bound(const Binding& b) {
  BoundCommand operation{*b.command, b.values};
  for (std::size_t k = 0; k < b.flags.size(); ++k) {
    if (b.flags[k] != 0) operation.values[b.command->arguments.size() + k] = "1";
  }
  return operation;
}

// An operation named twice on the command line, where the parser takes the
// second one's words for stray arguments.
std::string repeatedOperation(const std::vector<Command>& commands, int argc, char** argv) {
  for (const auto& c : commands) {
    if (std::count(argv + 1, argv + argc, c.name) > 1) return c.name;
  }
  return {};
}

[[noreturn]] void parseFailed(const CLI::ParseError& e, const std::vector<Command>& commands, int argc, char** argv) {
  std::fprintf(stderr, "kvisp: %s\n", e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    if (const std::string twice = repeatedOperation(commands, argc, argv); !twice.empty()) {
      std::fprintf(stderr, "kvisp: the operation %s is given more than once: run kvisp again for the next\n",
                   twice.c_str());
      throw Exit{kUsage};
    }
    std::string names;
    for (const auto& c : commands) names += (names.empty() ? "" : ", ") + c.name;
    std::fprintf(stderr, "kvisp: the operations are %s (kvisp OPERATION --help tells their arguments)\n",
                 names.c_str());
  } else {
    std::fprintf(stderr, "kvisp: see kvisp --help, and kvisp OPERATION --help for the arguments of one\n");
  }
  throw Exit{kUsage};
}

}  // namespace

std::vector<OptionDescription> describeOptions() {
  Request request;
  CLI::App app{"kvisp", "kvisp"};
  addOptions(app, request);
  std::vector<OptionDescription> options;
  for (const CLI::Option* o : app.get_options()) {
    OptionDescription d;
    for (const auto& s : o->get_snames()) d.names.push_back("-" + s);
    for (const auto& l : o->get_lnames()) d.names.push_back("--" + l);
    d.help = o->get_description();
    if (o->get_expected_min() > 0) d.valueName = o->get_type_name();
    options.push_back(std::move(d));
  }
  return options;
}

std::vector<std::pair<std::string, std::string>> describeOtherCommands() {
  Request request;
  CLI::App app{"kvisp", "kvisp"};
  addOptions(app, request);
  addProductionCommands(app, request.production);
  std::vector<std::pair<std::string, std::string>> commands;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.emplace_back(sub->get_name(), sub->get_description());
  }
  return commands;
}

Request parseCommandLine(const std::vector<Command>& commands, int argc, char** argv) {
  Request request;
  CLI::App app{"kvisp: programs microcontrollers through their resident boot loader", "kvisp"};
  app.footer(footer());
  auto formatter = std::make_shared<OperationFormatter>();
  formatter->label("SUBCOMMAND", "OPERATION...");
  formatter->column_width(38);
  app.formatter(formatter);
  app.fallthrough();
  addOptions(app, request);
  std::vector<Binding> bindings(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    bindings[i].command = &commands[i];
    addOperation(app, bindings[i]);
  }
  addProductionCommands(app, request.production);

  if (argc <= 1) {
    std::fprintf(stderr, "kvisp: %s\n", ispGetErrorMssgFromIdx(kNoArgument));
    throw Exit{kUsage};
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) throw Exit{static_cast<ExitCode>(app.exit(e))};  // --help
    parseFailed(e, commands, argc, argv);
  }
  applyConfiguration(app, request.options, request.configuration);

  // The parser counts an operation given again without words of its own
  // ("erase erase") but keeps one set of values: it is bound as often.
  for (const CLI::App* sub : app.get_subcommands()) {
    const auto b = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& x) { return x.sub == sub; });
    if (b == bindings.end()) continue;  // gang, records, serial-pool
    for (std::size_t n = 0; n < sub->count(); ++n) request.operations.push_back(bound(*b));
  }
  noteProductionCommands(app, request.production);
  return request;
}

}  // namespace kvisp
