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

#include "command.h"
#include "failure.h"
#include "file_formats.h"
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
using Range = AddressRange;

std::string hex(std::uint32_t value) { return hexText(value); }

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
  if (ispEraseDevice() != 1) stepFailed("erase", kTargetRefused);
  // Reading the boot loader's size selected other memories on the target.
  s.memorySelected = false;
  s.stepDone("erase", since, s.target().memory.name);
}

void blankCheck(Session& s, const std::vector<std::string>& /*args*/) {
  s.selectMemory();
  const auto since = Clock::now();
  if (ispBlankCheckMemory() != 1) {
    stepFailed("blank check", kTargetRefused, {}, std::string("0x") + ispGetLastResult());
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
    stepFailed("program", kTargetRefused);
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
  if (ispReadAddrRange(shown.low, shown.high, actual.path().c_str(), 0) != 1) {
    return "at " + hex(at) + " the image holds " + imageRow + "; the target did not let it be read back";
  }
  const auto target = hexFileBytes(actual.path());
  const auto byteAt = [&](const std::optional<HexBytes>& bytes) {
    const std::string row = byteRow(bytes, base, {at, at}, at);  // "[5A]"
    return row.substr(1, 2);
  };
  const std::string where = hexText(shown.low, 4);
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
    const FailureRecord failure = currentFailure();
    // A time-out leaves no address; every other failure names where it is.
    if (failure.code == kTimeoutError) stepFailed("verify", failure, kVerifyMismatch);
    const std::string at = ispGetLastResult();
    const auto address = hexNumber(at);
    stepFailed("verify", failure, kVerifyMismatch, address ? mismatchNeighbourhood(s, *address, range) : "", "0x" + at);
  }
  s.stepDone("verify", since, rangeText(range) + " match " + (loaded ? fileName(file) : s.imageSources));
}

void read(Session& s, const std::vector<std::string>& args) {
  const std::string& out = args.at(0);
  OutputImage output(s.options(), out);
  s.selectMemory();
  const Range range = imageRange(s);
  const auto since = Clock::now();
  const char* file = output.enginePath().c_str();
  if (runLong(s, "read", range, [&] { return ispReadAddrRange(range.low, range.high, file, 0); }) != 1) {
    stepFailed("read", kTargetRefused);
  }
  output.commit();
  s.stepDone("read", since, rangeText(range) + " written to " + (out == "-" ? "standard output" : out));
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
       .help = "Read the memory (the range the run put in the image, else all of it) into OUT",
       .arguments = {{"OUT", "Intel HEX or raw binary file (- for standard output)", true, false, true}},
       .run = read,
       .check = checkRead},
  };
}

}  // namespace kvisp
