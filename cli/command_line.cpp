/*
 * Builds kvisp's parser out of the command table, runs argv through it and returns a Request.
 * addOptions binds the general options straight to the Request's fields, while addOperation makes
 * a sub-command for each Command, whose callback appends a BoundCommand as soon as that occurrence
 * has been parsed. After the parse applyConfiguration fills in what the command line left unset,
 * so it has to come second. describeOptions and describeOtherCommands build pieces of the same
 * parser without parsing, only to read names and help back for the shell completion.
 */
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
#include "register_codes.h"

namespace kvisp {

namespace {

std::string footer() {
  return "Operations run in the order given and stop at the first failure. A file is read\n"
         "as Intel HEX, ELF or raw binary by its extension (.hex .ihx .ihex, .elf, .bin), or\n"
         "as -f says; - is standard input (program) or standard output (read).\n"
         "Before the first byte goes to the target the run is checked: the part's\n"
         "hardware, protocol and memories, every input file loaded, every output writable.\n"
         "A program of the flash erases it first and verifies after, unless the run does\n"
         "(--no-erase, --no-verify). Addresses and values are hexadecimal: 1F00 or 0x1F00.\n"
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
    // CLI11 gives each sub-command a --help of its own, so it is left out of the test; otherwise
    // [OPTIONS] would follow even an operation that has none.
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

// One operation's place in the parser: its sub-command and the options that
// take its arguments and options, in Command::run's order.
struct Binding {
  // Points into the command table, which must outlive the parser because the callback reads it
  // through here.
  const Command* command;
  CLI::App* sub;
  // First an entry for each of the command's arguments, then one for each of its options. bound()
  // finds an option's description from its index alone, so addOperation must keep this order.
  std::vector<CLI::Option*> values;
};

// kvisp's own options, bound to `request`.
void addOptions(CLI::App& app, Request& request) {
  // The parser stores references to these fields, so the Request must stay in place until parsing
  // and applyConfiguration are done.
  Options& o = request.options;
  app.add_option("-d,--device", o.part, "Part name (case-sensitive; see --list-devices)")->type_name("PART");
  app.add_option("-H,--hardware", o.hardware,
                 "Communication hardware: " + hardwareNames() +
                     " (default: the one that reaches the part, the serial line "
                     "where several do)")
      ->type_name("NAME");
  app.add_option("-p,--port", o.port, "Port of the hardware (serial line: /dev/ttyUSB0, ...)")->type_name("PORT");
  // capture_default_str copies the field's present value as the default text. It serves --help and
  // also valueOf in the configuration code, which shows it when nothing set the option.
  app.add_option("-b,--baud", o.baud, "Baud rate of the serial line")->capture_default_str()->type_name("RATE");
  app.add_option("--bitrate", o.canBitrate, "Bit rate of the CAN bus in kbit/s (CAN adapters)")
      ->capture_default_str()
      ->type_name("KBIT");
  app.add_option("--node", o.canNode, "Number of the CAN node to program (0 to 255)")
      ->capture_default_str()
      ->type_name("N");
  app.add_option("-m,--memory", o.memory,
                 "Memory the operations work on, by the part file's name (see --list-devices PART)")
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
  app.add_option("--record-frames", o.recordFrames, "Record every frame of the run in FILE, for kvisp replay FILE")
      ->type_name("FILE");
  app.add_flag("--no-erase", o.noErase, "Do not erase the flash before a program that no erase comes before");
  app.add_flag("--no-verify", o.noVerify, "Do not verify after a program that no verify follows");
  app.add_flag("--force", o.force,
               "Make the writes that are hard to undo (the security byte, bljb off) without asking");
  // With expected(0, 1) the part may be left out. listedPart is then empty just as when the option
  // is absent, so parseCommandLine looks at the option's count to tell the two apart.
  app.add_option("--list-devices", request.listedPart,
                 "List the installed parts with their hardware, protocols and memories (PART: that one in full)")
      ->expected(0, 1)
      ->type_name("[PART]");
  app.add_flag("--list-protocols", request.listProtocols, "List the installed protocols");
  app.add_flag("-V,--version", request.version, "Print the version and the engine's identification");
  addProductionOptions(app, o);
  addConfigurationOptions(app, request.configuration);
  app.add_flag("--plan", request.plan,
               "Print what the run would do (steps, pages, blocks, bytes, time) and do nothing");
}

// The values as Command::run takes them, from what this occurrence of the
// operation was given: a flag given is "1", anything not given is empty.
BoundCommand bound(const Binding& b) {
  BoundCommand operation{*b.command, {}};
  const std::size_t arguments = b.command->arguments.size();
  for (std::size_t k = 0; k < b.values.size(); ++k) {
    const CLI::Option* o = b.values[k];
    // Past the arguments, k - arguments is the index in the command's options: with one argument,
    // k = 0 is that argument and k = 1 is options[0].
    const bool flag = k >= arguments && b.command->options[k - arguments].flag;
    if (o->count() == 0) {
      // The empty string keeps the place, so that a later value is still found at its own index.
      operation.values.emplace_back();
    } else {
      operation.values.push_back(flag ? "1" : o->results().back());
    }
  }
  return operation;
}

// Each occurrence of an operation is parsed on its own (the parser clears the
// sub-command when it comes again) and bound as it ends, so the list keeps
// the command line's order and an operation may come more than once.
void addOperation(CLI::App& app, Binding& b, const CLI::Validator& notAnOperation,
                  std::vector<BoundCommand>& operations) {
  const Command& c = *b.command;
  b.sub = app.add_subcommand(c.name, c.help);
  // An option the operation does not know is passed up to the main parser, so -p or -b may also
  // stand after an operation's name.
  b.sub->fallthrough();
  b.sub->group(c.standalone ? "Tools" : "Operations");
  b.sub->footer("The options before the operations (-d, -p, ...) serve them all: see kvisp --help.");
  // Makes the callback run when this occurrence ends instead of after the whole command line; the
  // values are read before a repeat clears them.
  b.sub->immediate_callback();
  // Both captures are references: the binding must not move and the list must live until the parse
  // is over.
  b.sub->callback([&b, &operations] { operations.push_back(bound(b)); });
  // An operation's name is never taken for an argument: "start start 10" is
  // two starts, "verify read OUT" a verify of the file programmed before.
  b.sub->validate_positionals();
  for (const auto& argument : c.arguments) {
    auto* option = b.sub->add_option(argument.name, argument.help)->type_name("")->check(notAnOperation);
    if (argument.required) option->required();
    b.values.push_back(option);
  }
  for (const auto& o : c.options) {
    if (o.flag) {
      b.values.push_back(b.sub->add_flag(o.name, o.help));
      continue;
    }
    auto* option = b.sub->add_option(o.name, o.help);
    if (!o.choices.empty()) option->check(CLI::IsMember(o.choices).description(""))->type_name(joined(o.choices));
    b.values.push_back(option);
  }
}

// Turns a parser error into a message on stderr and the usage exit status. ExtrasError means that
// words were left which nothing took, such as a mistyped operation, so that case lists the names.
[[noreturn]] void parseFailed(const CLI::ParseError& e, const std::vector<Command>& commands) {
  std::fprintf(stderr, "kvisp: %s\n", e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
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
    // A minimum of zero covers flags and also --list-devices, whose PART is optional. Its
    // valueName therefore stays empty and the completion does not take the next word for its
    // value.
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
  // Called with a filter, get_subcommands goes through the sub-commands that are defined; without
  // one it returns those that were parsed, which would be none here.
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
  // Sub-commands copy the formatter, the footer and the fall-through setting from their parent
  // when they are created, so all three are set before any is added.
  app.formatter(formatter);
  app.fallthrough();
  addOptions(app, request);
  const CLI::Validator notAnOperation(
      [&commands](const std::string& word) {
        const bool taken =
            std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.name == word; });
        return taken ? word + " is an operation" : std::string();
      },
      "");
  // Sized once, before the loop: the callbacks hold references to the elements, and growing the
  // vector would leave them dangling.
  std::vector<Binding> bindings(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    bindings[i].command = &commands[i];
    addOperation(app, bindings[i], notAnOperation, request.operations);
  }
  addProductionCommands(app, request.production);

  if (argc <= 1) {
    std::fprintf(stderr, "kvisp: %s\n", ispGetErrorMssgFromIdx(kNoArgument));
    throw Exit{kUsage};
  }
  try {
    app.parse(argc, argv);
    request.listDevices = app.get_option("--list-devices")->count() > 0;
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError, with exit code 0; app.exit prints the text
    // and returns that code.
    if (e.get_exit_code() == 0) throw Exit{static_cast<ExitCode>(app.exit(e))};  // --help
    parseFailed(e, commands);
  }
  // Needs the parse to be finished, since an option's count is what shows that the command line
  // set it and a file must not.
  applyConfiguration(app, request.options, request.configuration);
  noteProductionCommands(app, request.production);
  return request;
}

}  // namespace kvisp
