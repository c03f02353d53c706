// The operations on the selected memory: erase, blank check, program, verify,
// read. Each connects (once per run), selects the memory (once), and the long
// ones show their progress and honour Ctrl-C.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "checked_read.h"
#include "command.h"
#include "console.h"
#include "engine_result.h"
#include "failure.h"
#include "file_formats.h"
#include "hardware.h"
#include "interrupt.h"
#include "kvjniisp.h"
#include "progress.h"
#include "register_codes.h"
#include "session.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

Range wholeMemory(Session& s) {
  if (ispGetMemorySize() != 1) stepFailed(Step::engine, "reading the memory size");
  const auto size = resultNumber(10);
  if (!size || *size == 0) usageError("the part has no memory " + s.options().memory);
  return {0, *size - 1};
}

// The range the file last loaded fills; none when it holds no data (the
// reader's bounds of no record at all lie outside the memory).
std::optional<Range> loadedRange(Session& s) {
  std::optional<std::uint32_t> low;
  std::optional<std::uint32_t> high;
  if (ispGetBufferAddrLo() == 1) low = resultNumber(16);
  if (ispGetBufferAddrHi() == 1) high = resultNumber(16);
  if (low && high && *low <= *high && *high <= wholeMemory(s).high) return Range{*low, *high};
  return std::nullopt;
}

// The range the loaded file fills, or the whole memory.
Range imageRange(Session& s) {
  if (!s.loadedFile.empty()) {
    if (const auto range = loadedRange(s)) return *range;
  }
  return wholeMemory(s);
}

void loadFile(Session& s, const std::string& path) {
  s.selectMemory();
  const auto since = Clock::now();
  const InputImage input(s.options(), path);
  const char* file = input.enginePath().c_str();
  const int ok = input.isElf() ? ispParseElfFile(file) : ispParseHexFile(file);
  if (ok != 1) stepFailed(Step::load, "loading " + path);
  // Nothing to program or compare: the image would pass for the whole memory.
  if (!loadedRange(s)) {
    std::fprintf(stderr, "kvisp: %s holds no data\n", path == "-" ? "standard input" : path.c_str());
    throw Exit{kFileError};
  }
  s.loadedFile = path == "-" ? "standard input" : path;
  s.stepDone("load", since, s.loadedFile);
}

// Runs a long operation with its progress; Ctrl-C stops it where it is.
int runLong(Session& s, const std::string& name, Range range, const std::function<int()>& operation) {
  Progress progress(name, range.bytes(), s.observer());
  int result = 0;
  {
    const LongOperation running;
    result = operation();
  }
  progress.finish(result == 1 && !interruptRequested());
  if (interruptRequested()) {
    // Where the blocks had got to; the engine's own mark has moved on to the page's end.
    const std::uint32_t at = progress.lastAddress() != 0 ? progress.lastAddress() : ispGetCurrHiAddr();
    std::fprintf(stderr, "kvisp: %s stopped by the user at %s (%d%% done; the engine's mark is %s)\n", name.c_str(),
                 hex(at).c_str(), progress.lastPercent(), hex(ispGetCurrHiAddr()).c_str());
    throw Exit{kStopped};
  }
  return result;
}

std::string rangeText(Range r) { return hex(r.low) + " to " + hex(r.high); }

void erase(Session& s, const std::vector<std::string>& /*args*/) {
  s.selectMemory();
  const auto since = Clock::now();
  if (ispEraseDevice() != 1) stepFailed(Step::target, "erase");
  // Reading the boot loader's size selected other memories on the target.
  s.memorySelected = false;
  s.stepDone("erase", since);
}

void blankCheck(Session& s, const std::vector<std::string>& /*args*/) {
  s.selectMemory();
  wholeMemory(s);  // a memory the part lacks is a usage error, as for read
  const auto since = Clock::now();
  if (ispBlankCheckMemory() != 1) stepFailed(Step::blankCheck, "blank check");
  s.stepDone("blankcheck", since, s.options().memory + " is blank");
}

void program(Session& s, const std::vector<std::string>& args) {
  loadFile(s, args.at(0));
  const Range range = imageRange(s);
  const auto since = Clock::now();
  if (runLong(s, "program", range, [] { return ispProgramDevice(); }) != 1) stepFailed(Step::program, "program");
  // The flash's closing steps may leave another memory selected on the target.
  s.memorySelected = false;
  s.stepDone("program", since, rangeText(range));
}

void verify(Session& s, const std::vector<std::string>& args) {
  if (!args.at(0).empty()) loadFile(s, args.at(0));
  if (s.loadedFile.empty()) usageError("verify needs a file: give it (verify FILE) or program one before");
  s.selectMemory();
  const Range range = imageRange(s);
  const auto since = Clock::now();
  if (runLong(s, "verify", range, [range] { return ispVerifyDevice(range.low, range.high); }) != 1) {
    stepFailed(Step::verify, "verify");
  }
  s.stepDone("verify", since, rangeText(range) + " match " + s.loadedFile);
}

// OUT with ".partial" before its extension: back.hex -> back.partial.hex.
std::string partialName(const std::string& out) {
  std::filesystem::path path(out);
  const std::filesystem::path extension = path.extension();
  path.replace_extension();
  path += ".partial";
  path += extension;
  return path.string();
}

// What a read that did not end wrote of its pieces, when asked, in OUT's
// format.
void writePartial(const Session& s, const CheckedRead& r, const std::string& out) {
  const std::string name = partialName(out);
  if (!r.lastWhole) {
    std::fprintf(stderr, "kvisp: no piece was read whole: there is nothing to write to %s\n", name.c_str());
    return;
  }
  const Range kept{r.range.low, *r.lastWhole};
  OutputImage partial(s.options(), name);
  const LongOperation writing;  // as OUT is: whole, even with a Ctrl-C
  if (ispWriteHexFile(kept.low, kept.high, partial.enginePath().c_str(), 0) != 1) {
    std::fprintf(stderr, "kvisp: writing %s failed: %s (error %d)\n", name.c_str(), ispGetLastErrorMssg(),
                 ispGetLastError());
    return;
  }
  partial.commit();
  std::fprintf(stderr, "kvisp: what was read, %s, is in %s\n", rangeText(kept).c_str(), name.c_str());
}

void read(Session& s, const std::vector<std::string>& args) {
  const std::string& out = args.at(0);
  const bool keepPartial = args.at(2) == "1";
  OutputImage output(s.options(), out);
  s.selectMemory();
  CheckedRead r;
  r.range = imageRange(s);
  r.twice = args.at(1) != "1";
  r.pieceBytes = pieceBytesFor(s.options().baud, findHardware(s.options().hardware)->bitsPerByteRead);
  const auto since = Clock::now();
  {
    Progress progress("read", r.range.bytes(), s.observer());
    readChecked(r, progress);
    progress.finish(r.end == CheckedRead::End::done);
  }
  const std::string name = out == "-" ? "standard output" : out;
  // OUT is written only once the whole range is read: a stop or a failure
  // leaves it as it was.
  if (r.end == CheckedRead::End::stopped) {
    beginConsoleLine();
    if (r.lastWhole) {
      std::fprintf(stderr, "kvisp: read stopped by the user at %s (%s read); %s is not written\n",
                   hex(*r.lastWhole).c_str(), rangeText({r.range.low, *r.lastWhole}).c_str(), name.c_str());
    } else {
      std::fprintf(stderr, "kvisp: read stopped by the user before a piece was read whole; %s is not written\n",
                   name.c_str());
    }
    if (keepPartial) writePartial(s, r, out);
    throw Exit{kStopped};
  }
  if (r.end == CheckedRead::End::failed) {
    try {
      stepFailed(Step::read, "read",
                 r.differed ? "the target's replies differ there from one read to the next: the line damages them "
                              "(a lower rate, -b, may help); " +
                                  name + " is not written"
                            : name + " is not written");
    } catch (const Exit&) {
      if (keepPartial) writePartial(s, r, out);
      throw;
    }
  }
  {
    // A Ctrl-C now lets the file be written whole; the run then ends stopped.
    const LongOperation writing;
    if (ispWriteHexFile(r.range.low, r.range.high, output.enginePath().c_str(), 0) != 1) {
      stepFailed(Step::read, "writing " + name);
    }
    output.commit();
  }
  if (r.rereads != 0) {
    beginConsoleLine();
    std::fprintf(stderr,
                 "kvisp: the two readings differed at %d %s, read again until they agreed: the line damages replies "
                 "(a lower rate, -b, may help)\n",
                 r.rereads, r.rereads == 1 ? "place" : "places");
  }
  s.stepDone("read", since, rangeText(r.range) + " written to " + name);
}

}  // namespace

std::vector<Command> memoryCommands() {
  return {
      {"erase", "Erase the device", {}, erase},
      {"blankcheck", "Check that the whole memory is blank", {}, blankCheck},
      {"program",
       "Load FILE into the image and program it",
       {{"FILE", "Intel HEX, ELF or raw binary file (- for standard input)", true, true}},
       program},
      {"verify",
       "Compare the memory with FILE (default: the file programmed before)",
       {{"FILE", "Intel HEX, ELF or raw binary file (- for standard input)", false, true}},
       verify},
      {"read",
       "Read the memory (the programmed range, else all of it) into OUT, each piece twice",
       {{"OUT", "Intel HEX or raw binary file (- for standard output)", true, false, true}},
       read,
       {{"--single-read", "Read each piece once, not twice and compared", true, {}},
        {"--keep-partial",
         "On a stop or a failure, write what was read to OUT with .partial before its extension",
         true,
         {}}}},
  };
}

}  // namespace kvisp
