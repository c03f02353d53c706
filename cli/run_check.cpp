/*
 * Fills in a RunTarget step by step, each step resting on the one before: the part's file gives
 * the hardware that can reach it, the two together give the protocol, and only then are the
 * operations held against the result. checkRun drives this, but hands over early to toolTarget
 * when a standalone command is present. The helpers return a usable value or do not return at all:
 * they print a reason and throw Exit, so callers do not test their results. The engine is asked
 * only for the wording of its messages.
 */
#include "run_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "failure.h"
#include "file_formats.h"
#include "hardware.h"
#include "host_files.h"
#include "kvjniisp.h"
#include "part_files.h"
#include "register_codes.h"

namespace kvisp {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Lists the installed names and, when one differs from the request only in case, suggests it: with
// "abc1" installed, "ABC1" gets "did you mean abc1?". If several differ only in case, the last one
// listed is suggested.
[[noreturn]] void unknownPart(const std::string& part) {
  std::string known;
  std::string sameButCase;
  for (const auto& name : partNames()) {
    known += (known.empty() ? "" : ", ") + name;
    if (lowered(name) == lowered(part)) sameButCase = name;
  }
  std::string hint =
      "known parts: " + (known.empty() ? std::string("none installed") : known) + " (names are case-sensitive)";
  if (!sameButCase.empty()) hint += "; did you mean " + sameButCase + "?";
  usageError("unknown part \"" + part + "\"", hint);
}

// The name must match exactly before its file is read. So a wrong name ends as a usage error with
// suggestions, while an installed file that cannot be read ends with kFailure and the reader's own
// reason.
PartFile partNamed(const std::string& name) {
  const auto names = partNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) unknownPart(name);
  std::string why;
  auto part = readPartFile(name, why);
  if (!part) {
    std::fprintf(stderr, "kvisp: the part file cannot be used: %s\n", why.c_str());
    throw Exit{kFailure};
  }
  return std::move(*part);
}

// The debug programmer is no boot loader: a run of it alone takes the line
// as a serial part's protocol sets it up (one stop bit), whatever the part.
PartFile lineOnlyPart() {
  const Hardware& serial = *findHardware("rs232");
  for (const auto& name : partNames()) {
    std::string why;
    auto part = readPartFile(name, why);
    // An unreadable part file is passed over here, not reported: the user named no part, and the
    // first one listed with a suitable protocol will do.
    if (!part) continue;
    const auto protocol = readProtocolFile(protocolOver(*part, serial), why);
    if (protocol && protocol->number("stop_bit") == 1U) return std::move(*part);
  }
  std::fprintf(stderr, "kvisp: no installed part sets up a serial line for the debug programmer (see KVISP_HOME)\n");
  throw Exit{kFailure};
}

// The separator goes before the last name only, commas before the others: three names a, b, c with
// " or " give "a, b or c", and a single name stands alone.
std::string hardwareList(const std::vector<const Hardware*>& reaching, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < reaching.size(); ++i) {
    if (i != 0) text += i + 1 == reaching.size() ? separator : ", ";
    text += reaching[i]->name;
  }
  return text;
}

// Builds the hint in a form that can be typed, such as "add -H usb or -H rs232".
std::string addHardware(const std::vector<const Hardware*>& reaching) {
  std::string text;
  for (std::size_t i = 0; i < reaching.size(); ++i) {
    if (i != 0) text += i + 1 == reaching.size() ? " or " : ", ";
    text += "-H " + std::string(reaching[i]->name);
  }
  return "add " + text;
}

// -H, or the one hardware that reaches the part (the serial line where it is
// one of several).
const Hardware* hardwareFor(const Options& options, const PartFile& part) {
  const auto reaching = hardwareOf(part);
  if (reaching.empty()) usageError("the part file of " + part.name + " names no protocol kvisp can reach");
  if (!options.hardware.empty()) {
    const Hardware* chosen = findHardware(options.hardware);
    if (chosen == nullptr) {
      usageError("unknown hardware \"" + options.hardware + "\"", "kvisp knows " + hardwareNames());
    }
    // An empty protocol name means the part has none for this hardware. The hardware itself is
    // known, so the message names the ones that would work.
    if (protocolOver(part, *chosen).empty()) {
      usageError(part.name + " is reached over " + hardwareList(reaching, " or ") + ", not " + options.hardware,
                 addHardware(reaching));
    }
    return chosen;
  }
  // Without -H a single candidate is taken as it is. Among several the serial line wins, and if it
  // is not one of them the user has to choose.
  if (reaching.size() == 1) return reaching.front();
  const auto serial =
      std::find_if(reaching.begin(), reaching.end(), [](const Hardware* h) { return h->name == "rs232"; });
  if (serial != reaching.end()) return *serial;
  usageError(part.name + " is reached over " + hardwareList(reaching, " or ") + ": say which", addHardware(reaching));
}

// Returns a copy, so the RunTarget's memory does not point into the part's list and stays valid
// when the target is moved or copied.
PartMemory memoryFor(const Options& options, const PartFile& part) {
  if (const PartMemory* memory = part.memory(options.memory)) return *memory;
  std::string names;
  for (const auto& m : part.memories) names += (names.empty() ? "" : ", ") + m.name;
  usageError("unknown memory \"" + options.memory + "\"", "the memories of " + part.name + " are " + names);
}

// The empty test matters because all_of is true for an empty list: without it, a run with neither
// operations nor part would go looking for a line-only part instead of reporting the missing -d.
bool debugProgrammerOnly(const std::vector<BoundCommand>& operations) {
  return !operations.empty() &&
         std::all_of(operations.begin(), operations.end(), [](const BoundCommand& o) { return o.name() == "ocd"; });
}

// A file kvisp will write can be opened for writing: one that is there is
// left as it is, one that is not is made and removed again.
std::string notWritable(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return path + " is a directory";
  // O_EXCL makes the open succeed only if this call created the file, which is how the function
  // knows whether to remove it. O_TRUNC is left out of both opens so that an existing file keeps
  // its contents.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool made = fd >= 0;
  if (!made && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  ::close(fd);
  if (made) ::unlink(path.c_str());
  return {};
}

}  // namespace

// The first values belong to the arguments, index by index, so values must be at least as long as
// command.arguments. The file tests come before the command's own check, which may therefore count
// on them having passed.
void BoundCommand::check(const RunTarget& target) const {
  for (std::size_t a = 0; a < command.arguments.size(); ++a) {
    const std::string& path = values[a];
    // An argument left out is an empty string, and "-" is not a path to test on disk.
    if (path.empty() || path == "-") continue;
    if (command.arguments[a].inputFile && ::access(path.c_str(), R_OK) != 0) {
      // errno is saved at once, since the calls that print the message may change it.
      const int error = errno;
      std::fprintf(stderr, "kvisp: loading %s failed: %s\nkvisp: %s: %s\n", path.c_str(),
                   ispGetErrorMssgFromIdx(kCannotOpenFile), path.c_str(), std::strerror(error));
      throw Exit{kFileError};
    }
    if (command.arguments[a].outputFile) {
      if (const std::string why = notWritable(path); !why.empty()) {
        std::fprintf(stderr, "kvisp: %s cannot write %s\nkvisp: %s\n", name().c_str(), path.c_str(), why.c_str());
        throw Exit{kFileError};
      }
    }
  }
  if (command.check) command.check(target, values);
}

// A tool runs alone, with the part when one is given (scan tries its sync).
RunTarget toolTarget(const Options& options, const std::vector<BoundCommand>& operations, const BoundCommand& tool) {
  if (operations.size() > 1) usageError(tool.name() + " runs alone: give it without operations");
  RunTarget target;
  target.partGiven = !options.part.empty();
  if (target.partGiven) target.part = partNamed(options.part);
  // A tool without -H gets the serial line, even when a part is given that other hardware reaches.
  // The protocol field stays empty on this path.
  target.hardware = findHardware(options.hardware.empty() ? "rs232" : options.hardware);
  if (target.hardware == nullptr) {
    usageError("unknown hardware \"" + options.hardware + "\"", "kvisp knows " + hardwareNames());
  }
  // Unlike memoryFor, a memory name that the part does not have is no error for a tool: the target
  // keeps its default memory.
  if (const PartMemory* memory = target.part.memory(options.memory)) target.memory = *memory;
  return target;
}

RunTarget checkRun(const Options& options, const std::vector<BoundCommand>& operations) {
  const auto tool = std::find_if(operations.begin(), operations.end(),
                                 [](const BoundCommand& operation) { return operation.command.standalone; });
  if (tool != operations.end()) return toolTarget(options, operations, *tool);
  // Giving -d turns this off, even when all operations are "ocd": the named part is then used and
  // checked like any other.
  const bool lineOnly = debugProgrammerOnly(operations) && options.part.empty();
  if (options.part.empty() && !lineOnly) {
    usageError(ispGetErrorMssgFromIdx(kDeviceSwitchMissing), "name the part with -d (see --list-devices)");
  }
  if (operations.empty()) usageError(ispGetErrorMssgFromIdx(kNoOperation), "give one or more operations; see --help");
  // Tested before part files are read, so a misspelt -H is reported ahead of a problem with the
  // part.
  if (!options.hardware.empty() && findHardware(options.hardware) == nullptr) {
    usageError("unknown hardware \"" + options.hardware + "\"", "kvisp knows " + hardwareNames());
  }
  RunTarget target;
  target.partGiven = !lineOnly;
  target.part = lineOnly ? lineOnlyPart() : partNamed(options.part);
  // Caught here because hardwareFor would word its error around the borrowed part, which the user
  // never named.
  if (lineOnly && !options.hardware.empty() && options.hardware != "rs232") {
    usageError("the debug programmer is on a serial line: -H rs232");
  }
  target.hardware = hardwareFor(options, target.part);
  target.hardware->check(options);
  target.memory = memoryFor(options, target.part);
  const std::string protocol = protocolOver(target.part, *target.hardware);
  std::string why;
  if (auto read = readProtocolFile(protocol, why)) {
    target.protocol = std::move(*read);
  } else {
    std::fprintf(stderr, "kvisp: the protocol file of %s cannot be used: %s\n", protocol.c_str(), why.c_str());
    throw Exit{kFailure};
  }
  for (const auto& operation : operations) {
    if (!operation.command.lacks) continue;
    // lacks returns the name of the missing command table entry, or an empty string when the
    // protocol has what the operation needs with these values.
    if (const std::string missing = operation.command.lacks(target.protocol, operation.values); !missing.empty()) {
      usageError(target.protocol.name + ", the protocol of " + target.part.name + " over " +
                     std::string(target.hardware->name) + ", has no " + operation.name() + " (no " + missing +
                     " in its command table)",
                 hardwareOf(target.part).size() > 1
                     ? "another hardware of the part may have it: see kvisp --list-devices " + target.part.name
                     : "");
    }
  }
  checkStandardStreams(options, operations);
  // Left to the end because a command's own check receives the finished target, and because
  // testing an output file may briefly create it.
  for (const auto& operation : operations) operation.check(target);
  return target;
}

}  // namespace kvisp
