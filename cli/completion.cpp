// kvisp completion bash|zsh: the shell completion, made from kvisp's own
// command table (its options as the parser holds them, every operation with
// its arguments and options), so that it never lags behind the program.
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "failure.h"
#include "hardware.h"
#include "memories.h"
#include "session.h"

namespace kvisp {

namespace {

// What the value of one of kvisp's options is completed with.
enum class ValueKind { none, words, parts, files, ports };
struct ValueRule {
  // ruleFor compares it with an option's names, dashes included, so it must be written as
  // addOptions declares it.
  std::string_view option;  // its long name
  ValueKind kind;
  std::vector<std::string> words = {};
};

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> words;
  std::string word;
  // The extra comma ends the last word inside the loop. Runs of separators give no empty words, so
  // "a, b" yields a and b.
  for (const char c : list + ",") {
    if (c == ',' || c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// A value option that is missing here, such as --baud, completes to nothing. The words for
// --format repeat the set that addOptions checks, so a new format goes in both places.
std::vector<ValueRule> valueRules() {
  return {{"--device", ValueKind::parts},
          {"--hardware", ValueKind::words, split(hardwareNames())},
          {"--memory", ValueKind::words, split(memoryNames())},
          {"--format", ValueKind::words, {"ihex", "elf", "bin"}},
          {"--port", ValueKind::ports},
          {"--config", ValueKind::files},
          {"--log", ValueKind::files}};
}

// The pointer returned refers into rules, so it lasts only as long as that vector; null means the
// option has no rule.
const ValueRule* ruleFor(const OptionDescription& o, const std::vector<ValueRule>& rules) {
  for (const auto& r : rules) {
    for (const auto& n : o.names) {
      if (n == r.option) return &r;
    }
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator = " ") {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : std::string(separator)) + w;
  return text;
}

// Quoted for either shell: single quotes, a quote inside as '\''.
std::string quoted(std::string_view text) {
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<Command> completedCommands() {
  std::vector<Command> commands = allCommands();
  // The production commands take kvisp's words after them; nothing of their own is completed.
  for (auto& [name, help] : describeOtherCommands()) commands.push_back({name, help, {}, nullptr});
  return commands;
}

struct Table {
  std::vector<OptionDescription> options = describeOptions();
  std::vector<Command> commands = completedCommands();
  std::vector<ValueRule> rules = valueRules();

  [[nodiscard]] std::vector<std::string> optionNames() const {
    std::vector<std::string> names;
    for (const auto& o : options) names.insert(names.end(), o.names.begin(), o.names.end());
    return names;
  }
  [[nodiscard]] std::vector<std::string> operationNames() const {
    std::vector<std::string> names;
    for (const auto& c : commands) names.push_back(c.name);
    return names;
  }
  // Every option that takes a value, kvisp's and the operations', so that
  // the words that are values are not counted as arguments.
  [[nodiscard]] std::vector<std::string> valued() const {
    // --list-devices is not among them because its valueName is empty: the word after it is looked
    // at as usual.
    std::vector<std::string> names;
    for (const auto& o : options) {
      if (!o.valueName.empty()) names.insert(names.end(), o.names.begin(), o.names.end());
    }
    for (const auto& c : commands) {
      for (const auto& o : c.options) {
        if (!o.flag) names.push_back(o.name);
      }
    }
    return names;
  }
};

// Optional arguments are left out: once the required ones are there, the next word may already be
// an operation.
std::size_t requiredArguments(const Command& c) {
  std::size_t n = 0;
  for (const auto& a : c.arguments) n += a.required ? 1 : 0;
  return n;
}

bool isFile(const CommandArgument& a) { return a.inputFile || a.outputFile; }

// What the two shells say differently: how a case offers words, files, the
// part names or the operations, how it ends and how deep it is indented. The
// cases themselves come from the table once, for both.
struct Shell {
  std::string indent;  // of the function's body
  std::string (*words)(const std::vector<std::string>& words);
  std::string files;
  std::string ports;
  std::string parts;
  std::string operations;  // the operations as well (after an optional argument)
  std::string done;        // the end of a case that offered something
  // In zsh a status other than 0 tells the completion system that no match was added, hence a
  // separate end for this case.
  std::string nothing;     // the end of a case that offers nothing
};

// Appending lets one case make several offers, as an optional file argument does with files and
// operations. compgen keeps just the words that begin with $cur.
std::string bashWords(const std::vector<std::string>& w) {
  return "COMPREPLY+=($(compgen -W " + quoted(joined(w)) + " -- \"$cur\"))";
}
// compadd does its own matching against the typed word, so $cur is not needed; the -- keeps a word
// with a leading dash from being read as an option.
std::string zshWords(const std::vector<std::string>& w) { return "compadd -- " + joined(w); }

// With nothing typed, ports lists the names that begin with /dev/tty; after that it follows what
// is typed. Part names come from running the very kvisp on the command line with --list-devices,
// its errors dropped so that they do not disturb the prompt.
const Shell kBash{"    ",
                  bashWords,
                  "COMPREPLY+=($(compgen -f -- \"$cur\"))",
                  "COMPREPLY+=($(compgen -f -- \"${cur:-/dev/tty}\"))",
                  "COMPREPLY+=($(compgen -W \"$(\"${COMP_WORDS[0]}\" --list-devices 2>/dev/null)\" -- \"$cur\"))",
                  "COMPREPLY+=($(compgen -W \"$operations\" -- \"$cur\"))",
                  "return 0",
                  "return 0"};
const Shell kZsh{"  ",
                 zshWords,
                 "_files",
                 "_files",
                 "compadd -- ${(f)\"$(${words[1]} --list-devices 2>/dev/null)\"}",
                 "_describe -t operations 'operation' operations",
                 "return",
                 "return 1"};

// "LABEL) STATEMENTS; END ;;" at `depth` levels of indent.
std::string caseLine(const Shell& sh, int depth, const std::string& label, const std::vector<std::string>& offers) {
  // For bash at depth 2, the label -p|--port and one offer give eight spaces, "-p|--port) ", the
  // offer, "; return 0 ;;" and a newline. An empty list gives a case that ends at once, which
  // keeps that place from falling through to later offers.
  std::string line;
  for (int i = 0; i < depth; ++i) line += sh.indent;
  line += label + ") ";
  for (const auto& o : offers) line += o + "; ";
  return line + (offers.empty() ? sh.nothing : sh.done) + " ;;\n";
}

// The values of the operations' own options (serialize --radix 10|16).
std::string operationOptionCases(const Table& t, const Shell& sh) {
  // The options are matched inside their own operation, so two operations may use one name with
  // different choices. An operation without such options gets no case.
  std::string text = sh.indent + "case $op in\n";
  for (const auto& c : t.commands) {
    std::string cases;
    for (const auto& o : c.options) {
      if (!o.flag && !o.choices.empty()) cases += caseLine(sh, 3, o.name, {sh.words(o.choices)});
    }
    if (!cases.empty()) {
      text += sh.indent + sh.indent + c.name + ")\n" + sh.indent + sh.indent + sh.indent + "case $prev in\n" + cases +
              sh.indent + sh.indent + sh.indent + "esac ;;\n";
    }
  }
  return text + sh.indent + "esac\n";
}

// The values of kvisp's own options.
std::string valueCases(const Table& t, const Shell& sh) {
  std::string text = sh.indent + "case $prev in\n";
  for (const auto& o : t.options) {
    if (o.valueName.empty()) continue;
    // Without a rule the offers stay empty and the case still returns: after -b the user types a
    // number, and neither files nor operations are suggested.
    const ValueRule* r = ruleFor(o, t.rules);
    std::vector<std::string> offers;
    if (r != nullptr && r->kind == ValueKind::words) offers = {sh.words(r->words)};
    if (r != nullptr && r->kind == ValueKind::parts) offers = {sh.parts};
    if (r != nullptr && r->kind == ValueKind::ports) offers = {sh.ports};
    if (r != nullptr && r->kind == ValueKind::files) offers = {sh.files};
    text += caseLine(sh, 2, joined(o.names, "|"), offers);
  }
  return text + sh.indent + "esac\n";
}

// An operation's arguments by their place: files, or their few values.
std::string argumentCases(const Table& t, const Shell& sh) {
  // $n counts the arguments before the cursor from 0, the same as a: for program FILE the cursor
  // on the file gives program:0.
  std::string text = sh.indent + "case $op:$n in\n";
  for (const auto& c : t.commands) {
    for (std::size_t a = 0; a < c.arguments.size(); ++a) {
      const auto& arg = c.arguments[a];
      std::vector<std::string> offers;
      if (isFile(arg)) offers.push_back(sh.files);
      if (!isFile(arg) && !arg.choices.empty()) offers.push_back(sh.words(arg.choices));
      // Free text gets no case here and is left to freeTextCases, which must therefore come later
      // in the script.
      if (offers.empty()) continue;
      // An optional argument may be skipped, so the operations are offered beside its values.
      if (!arg.required) offers.push_back(sh.operations);
      text += caseLine(sh, 2, c.name + ":" + std::to_string(a), offers);
    }
  }
  return text + sh.indent + "esac\n";
}

// Where an operation's free-text arguments still come, nothing is offered;
// after a tool, nothing at all.
std::string freeTextCases(const Table& t, const Shell& sh, const std::string& test) {
  std::string text = sh.indent + "case $op in\n";
  for (const auto& c : t.commands) {
    if (c.standalone) {
      text += caseLine(sh, 2, c.name, {});
    } else if (const std::size_t n = requiredArguments(c); n > 0) {
      std::string line = sh.indent + sh.indent + c.name + ") ";
      // Only the capital N in the test is replaced, the small n being the shell variable. With two
      // required arguments bash gets ((n < 2)) && return 0, and from the third word on the case
      // falls through to the operations.
      text += line + std::string(test).replace(test.find('N'), 1, std::to_string(n)) + " && " + sh.nothing + " ;;\n";
    }
  }
  return text + sh.indent + "esac\n";
}

std::string bash(const Table& t) {
  std::ostringstream s;
  // The script's steps go from the narrowest context to the widest: an option's value, an option's
  // name, an argument, then an operation. For kvisp -p /dev/ttyUSB0 program app.hex the loop skips
  // the port as the value of -p, sets op to program with n back at 0, and counts app.hex, so n is
  // 1 and the operations are offered next.
  s << "# bash completion for kvisp: made by \"kvisp completion bash\" from kvisp's command table.\n"
       "_kvisp() {\n"
       "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       "    local options="
    << quoted(joined(t.optionNames())) << "\n    local operations=" << quoted(joined(t.operationNames()))
    << "\n    local valued=" << quoted(joined(t.valued()))
    << "\n"
       "    COMPREPLY=()\n"
       "    # The operation the cursor is in, and how many of its arguments come before the cursor.\n"
       "    local i w op= n=0 skip=0\n"
       "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
       "        w=${COMP_WORDS[i]}\n"
       "        if ((skip)); then skip=0; continue; fi\n"
       "        case \" $operations \" in *\" $w \"*) op=$w; n=0; continue ;; esac\n"
       "        case \" $valued \" in *\" $w \"*) skip=1; continue ;; esac\n"
       "        [[ $w == -* ]] || n=$((n + 1))\n"
       "    done\n"
    << operationOptionCases(t, kBash) << valueCases(t, kBash)
    << "    if [[ $cur == -* ]]; then\n"
       "        local own=\n"
       "        case $op in\n";
  for (const auto& c : t.commands) {
    std::vector<std::string> own;
    for (const auto& o : c.options) own.push_back(o.name);
    if (!own.empty()) s << "            " << c.name << ") own=" << quoted(joined(own)) << " ;;\n";
  }
  s << "        esac\n"
       "        COMPREPLY=($(compgen -W \"$options $own\" -- \"$cur\"))\n"
       "        return 0\n"
       "    fi\n"
    << argumentCases(t, kBash) << "    # An operation's arguments that are free text come before the next operation.\n"
    << freeTextCases(t, kBash, "((n < N))")
    << "    COMPREPLY=($(compgen -W \"$operations\" -- \"$cur\"))\n"
       "}\n"
       "complete -o filenames -F _kvisp kvisp\n";
  return s.str();
}

// "name:description" for zsh's _describe, with its colons escaped.
std::string described(std::string_view name, std::string_view help) {
  // _describe splits at the first colon that is not escaped, so a name must have none; the help
  // may.
  std::string text(name);
  text += ':';
  for (const char c : help) text += c == ':' ? std::string("\\:") : std::string(1, c);
  return quoted(text);
}

std::string zsh(const Table& t) {
  std::ostringstream s;
  // zsh numbers words from 1 with the program's name first, so the loop starts at 2 where bash
  // starts at 1. A subscript with (Ie) gives the place of an exact match or 0, which makes it a
  // plain yes or no test.
  s << "#compdef kvisp\n"
       "# zsh completion for kvisp: made by \"kvisp completion zsh\" from kvisp's command table.\n"
       "_kvisp() {\n"
       "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} op= w\n"
       "  local -a operations names options valued own\n"
       "  operations=(";
  for (const auto& c : t.commands) s << "\n    " << described(c.name, c.help);
  s << "\n  )\n  names=(" << joined(t.operationNames()) << ")\n  options=(";
  for (const auto& o : t.options) {
    for (const auto& n : o.names) s << "\n    " << described(n, o.help);
  }
  s << "\n  )\n  valued=(" << joined(t.valued())
    << ")\n"
       "  integer i n=0 skip=0\n"
       "  for (( i = 2; i < CURRENT; i++ )); do\n"
       "    w=${words[i]}\n"
       "    if (( skip )); then skip=0; continue; fi\n"
       "    if (( ${names[(Ie)$w]} )); then op=$w; n=0; continue; fi\n"
       "    if (( ${valued[(Ie)$w]} )); then skip=1; continue; fi\n"
       "    [[ $w == -* ]] || (( n++ ))\n"
       "  done\n"
    << operationOptionCases(t, kZsh) << valueCases(t, kZsh)
    << "  if [[ $cur == -* ]]; then\n"
       "    case $op in\n";
  for (const auto& c : t.commands) {
    if (c.options.empty()) continue;
    s << "      " << c.name << ") own=(";
    for (const auto& o : c.options) s << " " << described(o.name, o.help);
    s << " ) ;;\n";
  }
  s << "    esac\n"
       "    _describe -t options 'option' options -- own\n"
       "    return\n"
       "  fi\n"
    << argumentCases(t, kZsh) << freeTextCases(t, kZsh, "(( n < N ))")
    << "  _describe -t operations 'operation' operations\n"
       "}\n"
       "_kvisp \"$@\"\n";
  return s.str();
}

void completion(Session& /*s*/, const std::vector<std::string>& args) {
  // addOperation checks arguments only against operation names, so the shell's name is tested
  // here, before any of the script is written.
  if (args.at(0) != "bash" && args.at(0) != "zsh")
    usageError("kvisp completes for bash or zsh, not \"" + args[0] + "\"");
  const Table table;
  const std::string script = args.at(0) == "zsh" ? zsh(table) : bash(table);
  std::fputs(script.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

Command completionCommand() {
  return {"completion",
          "Print the shell completion for bash or zsh (installed with kvisp)",
          {{"SHELL", "bash or zsh", true, false, false, {"bash", "zsh"}}},
          completion,
          {},
          true};
}

}  // namespace kvisp
