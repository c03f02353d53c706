// The operations on the selected memory: erase, blank check, program, verify,
// read. Each connects (once per run), selects the memory (once), and the long
// ones show their progress and honour Ctrl-C.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "checked_read.h"
#include "command.h"
#include "console.h"
#include "engine_result.h"
#include "failure.h"
#include "file_formats.h"
#include "hardware.h"
#include "image_files.h"
#include "interrupt.h"
#include "kvjniisp.h"
#include "numbers.h"
#include "part_files.h"
#include "progress.h"
#include "register_codes.h"
#include "run_target.h"
#include "session.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// What the run has put into the image, else the whole memory.
Range imageRange(const Session& s) { return s.image ? *s.image : Range{0, s.target().memory.size - 1}; }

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
  s.stepDone("erase", since, s.target().memory.name);
}

void blankCheck(Session& s, const std::vector<std::string>& /*args*/) {
  s.selectMemory();
  const auto since = Clock::now();
  if (ispBlankCheckMemory() != 1) {
    stepFailed(Step::blankCheck, "blank check");
  }
  s.stepDone("blankcheck", since, s.target().memory.name + " is blank");
}

// FILE into the image, or the image as fill, files and serial numbers left
// it.
void program(Session& s, const std::vector<std::string>& args) {
  const std::string& file = args.at(0);
  if (file.empty() && !s.image) {
    usageError("program needs a FILE, or an image that an earlier operation set (fill, program FILE, serialize)");
  }
  const Range range = file.empty() ? *s.image : loadFile(s, file);
  if (!file.empty()) s.addToImage(range, fileName(file));
  s.selectMemory();
  const auto since = Clock::now();
  if (runLong(s, "program", range, [range] { return ispProgramAddrRange(range.low, range.high, 0); }) != 1) {
    stepFailed(Step::program, "program");
  }
  // The flash's closing steps may leave another memory selected on the target.
  s.memorySelected = false;
  s.stepDone("program", since, rangeText(range));
}

// A temporary Intel HEX file, removed when it goes.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvisp-XXXXXX.hex").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
    }
  }
  ~ScratchFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of an Intel HEX file the engine wrote, by offset into the memory;
// nothing for a file that does not read.
std::optional<HexBytes> hexFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string why;
  return bytesOfIntelHex(text, why);
}

std::string byteRow(const std::optional<HexBytes>& bytes, std::uint32_t base, Range shown, std::uint32_t at) {
  std::string row;
  for (std::uint32_t a = shown.low; a <= shown.high; ++a) {
    char text[8];
    const std::uint64_t address = std::uint64_t{base} + a;
    if (!bytes || address < bytes->first || address - bytes->first >= bytes->bytes.size()) {
      std::snprintf(text, sizeof text, "%s", a == at ? "[??]" : "??");
    } else {
      std::snprintf(text, sizeof text, a == at ? "[%02X]" : "%02X", bytes->bytes[address - bytes->first]);
    }
    row += (row.empty() ? "" : " ") + std::string(text);
  }
  return row;
}

// The byte that differs and a few around it, as the image holds them and as
// the target reads back; the address alone when the target does not let them
// be read.
std::string mismatchNeighbourhood(Session& s, std::uint32_t at, Range range) {
  at = std::clamp(at, range.low, range.high);
  const Range shown{at - std::min<std::uint32_t>(at - range.low, 4), at + std::min<std::uint32_t>(range.high - at, 3)};
  const ScratchFile expected;
  const ScratchFile actual;
  if (expected.path().empty() || actual.path().empty() ||
      ispWriteHexFile(shown.low, shown.high, expected.path().c_str(), 0) != 1) {
    return {};
  }
  const auto base = static_cast<std::uint32_t>(s.target().part.baseAddress);
  const auto image = hexFileBytes(expected.path());
  const std::string imageRow = byteRow(image, base, shown, at);
  const auto byteAt = [&](const std::optional<HexBytes>& bytes) {
    const std::string row = byteRow(bytes, base, {at, at}, at);  // "[5A]"
    return row.substr(1, 2);
  };
  const std::string where = hexText(shown.low, 4);
  if (ispReadAddrRange(shown.low, shown.high, actual.path().c_str(), 0) != 1) {
    return "at " + hex(at) + " the image holds " + byteAt(image) + "; the target did not let it be read back\n" +
           where + " image  " + imageRow;
  }
  const auto target = hexFileBytes(actual.path());
  return "at " + hex(at) + " the image holds " + byteAt(image) + ", the target " + byteAt(target) + "\n" + where +
         " image  " + imageRow + "\n" + std::string(where.size(), ' ') + " target " + byteRow(target, base, shown, at);
}

void verify(Session& s, const std::vector<std::string>& args) {
  const std::string& file = args.at(0);
  const std::optional<Range> loaded = file.empty() ? std::nullopt : std::optional(loadFile(s, file));
  if (loaded) s.addToImage(*loaded, fileName(file));
  if (!s.image) usageError("verify needs a file: give it (verify FILE) or program one before");
  const Range range = loaded ? *loaded : *s.image;
  s.selectMemory();
  const auto since = Clock::now();
  if (runLong(s, "verify", range, [range] { return ispVerifyDevice(range.low, range.high); }) != 1) {
    // The failure's lines first: the bytes around a mismatch are read after.
    const int code = ispGetLastError();
    const auto address = code == kVerifyFail ? resultNumber(16) : std::nullopt;
    const ExitCode status = exitCodeFor(code, Step::verify);
    reportFailure("verify");
    if (address) {
      const std::string around = mismatchNeighbourhood(s, *address, range);
      const ConsoleWrite write;
      for (std::size_t at = 0; at < around.size();) {
        const auto end = std::min(around.find('\n', at), around.size());
        std::fprintf(stderr, "kvisp: %s\n", around.substr(at, end - at).c_str());
        at = end + 1;
      }
    }
    throw Exit{status};
  }
  s.stepDone("verify", since, rangeText(range) + " match " + (loaded ? fileName(file) : s.imageSources));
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
  r.pieceBytes = pieceBytesFor(s.options().baud, s.target().hardware->bitsPerByteRead);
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
    const ConsoleWrite write;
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
    const ConsoleWrite write;
    std::fprintf(stderr,
                 "kvisp: the two readings differed at %d %s, read again until they agreed: the line damages replies "
                 "(a lower rate, -b, may help)\n",
                 r.rereads, r.rereads == 1 ? "place" : "places");
  }
  s.stepDone("read", since, rangeText(r.range) + " written to " + name);
}

void checkRead(const RunTarget& /*target*/, const std::vector<std::string>& args) {
  if (std::filesystem::path(args.at(0)).extension() == ".elf") {
    usageError("read writes Intel HEX or raw binary: name the output file .hex or .bin");
  }
}

std::string lacksErase(const ProtocolFile& protocol, const std::vector<std::string>& /*args*/) {
  return protocol.has("erase") || protocol.has("erase_flash") ? "" : "erase or erase_flash";
}

}  // namespace

std::vector<Command> memoryCommands() {
  const CommandArgument programFile{
      "FILE", "Intel HEX, ELF or raw binary file (- for standard input; default: the image as it stands)", false, true};
  return {
      {.name = "erase", .help = "Erase the device", .arguments = {}, .run = erase, .lacks = lacksErase},
      {"blankcheck", "Check that the whole memory is blank", {}, blankCheck},
      {"program",
       "Program FILE, or the image as fill and earlier files left it (erasing and verifying: see below)",
       {programFile},
       program},
      {"verify",
       "Compare the memory with FILE (default: the image the run programmed)",
       {{"FILE", "Intel HEX, ELF or raw binary file (- for standard input)", false, true}},
       verify},
      {.name = "read",
       .help = "Read the memory (the range the run put in the image, else all of it) into OUT, each piece twice",
       .arguments = {{"OUT", "Intel HEX or raw binary file (- for standard output)", true, false, true}},
       .run = read,
       .options = {{"--single-read", "Read each piece once, not twice and compared", true, {}},
                   {"--keep-partial",
                    "On a stop or a failure, write what was read to OUT with .partial before its extension",
                    true,
                    {}}},
       .check = checkRead},
  };
}

}  // namespace kvisp
