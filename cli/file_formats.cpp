/*
 * Brings image files into a form the engine can take, and its output into the form the user asked
 * for. InputImage passes a named HEX or ELF file on by its path; standard input and raw binaries
 * go through a temporary directory, the latter as Intel HEX at an address checked against the
 * memory. OutputImage gives the engine a path to write to, and commit() then converts and delivers
 * the result. That delivery may use gDataFd, so reserveStandardOutputForData() has to run before
 * it. Failures print their reason and throw Exit.
 */
#include "file_formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "failure.h"
#include "interrupt.h"
#include "kvjniisp.h"
#include "numbers.h"
#include "part_files.h"
#include "register_codes.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStandardStream = "-";
// More than any part's memory: a larger input is a mistake, not an image.
constexpr std::size_t kLargestInput = 64U << 20U;

// Where image data for "-" is written. It is standard output itself until
// reserveStandardOutputForData() moves the data to a descriptor of its own.
int gDataFd = STDOUT_FILENO;

// Prints the engine's own message for a file that cannot be opened, so a failure found here reads
// like one the engine reports.
[[noreturn]] void fileFailed(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "kvisp: loading %s failed: %s\nkvisp: %s\n", path.c_str(),
               ispGetErrorMssgFromIdx(kCannotOpenFile), why.c_str());
  throw Exit{kFileError};
}

[[noreturn]] void writeFailed(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "kvisp: writing %s failed: %s\n", path.c_str(), why.c_str());
  throw Exit{kFileError};
}

std::string displayName(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

// All of a descriptor, up to the limit.
bool readAll(int fd, std::string& into, std::string& why) {
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A signal that arrives before any data makes read fail with EINTR; the call is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    into.append(chunk.data(), static_cast<std::size_t>(n));
    // Checked after each chunk, so an endless input is stopped at most 64 KiB past the limit and
    // does not fill the memory.
    if (into.size() > kLargestInput) {
      why = "more than " + std::to_string(kLargestInput >> 20U) + " MiB: no part holds that much";
      return false;
    }
  }
}

std::string contentsOf(const std::string& path) {
  std::string text;
  std::string why;
  if (path == kStandardStream) {
    if (!readAll(STDIN_FILENO, text, why)) fileFailed(displayName(path), "standard input: " + why);
    return text;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fileFailed(path, path + ": " + std::strerror(errno));
  struct stat info {};
  // Opening a directory for reading succeeds, so it is caught here and reported under its own
  // error.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fileFailed(path, path + ": " + std::strerror(EISDIR));
  }
  const bool ok = readAll(fd, text, why);
  ::close(fd);
  if (!ok) fileFailed(path, path + ": " + why);
  return text;
}

// write may take only part of the bytes, so the view is shortened by what went out until nothing
// is left. A return of 0 is treated as an I/O error, which keeps the loop from running forever.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) writeFailed(path, std::strerror(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void writeFile(const std::string& path, std::string_view bytes) {
  // O_EXCL makes this fail on a name that already exists, so each file in the temporary directory
  // can be written once only. Mode 0600 keeps the image from other users.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) writeFailed(path, std::strerror(errno));
  writeAll(fd, bytes, path);
  ::close(fd);
}

// Replaces `path` with `bytes` only once they are all written: a failure (or
// Ctrl-C) leaves the file as it was.
void replaceFile(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  // The temporary file lies in the target's own directory, because rename works only within one
  // file system. A bare name such as out.bin has no parent path and gets "." instead.
  std::string temporary = (target.parent_path().empty() ? fs::path(".") : target.parent_path()) /
                          ("." + target.filename().string() + ".kvisp-XXXXXX");
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) writeFailed(path, std::strerror(errno));
  // The name is captured by value, after mkostemp has filled in its last six characters, so the
  // handler removes the right file.
  const UndoOnInterrupt undo([temporary] { ::unlink(temporary.c_str()); });
  // The mask can be read only by setting it, so it is put back at once. mkostemp creates the file
  // with 0600; with a mask of 022 it becomes 0644, as a normally created file would be.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  try {
    writeAll(fd, bytes, path);
  } catch (const Exit&) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // Some write errors appear only at close, so its result is checked before the old file is
  // replaced.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may change errno before the message is made.
    const int error = errno;
    ::unlink(temporary.c_str());
    writeFailed(path, std::strerror(error));
  }
}

std::string hexByte(unsigned value) {
  std::array<char, 3> text{};
  std::snprintf(text.data(), text.size(), "%02X", value & 0xFFU);
  return text.data();
}

// Builds one Intel HEX record; `address` must fit 16 bits. The last byte makes the sum of all
// bytes a multiple of 256: type 4 with data 08 00 sums to 02 + 04 + 08 = 0E, so F2 follows and the
// line is :020000040800F2. A sum that is already a multiple gives 0x100, which hexByte cuts to 00.
std::string record(unsigned type, unsigned address, std::span<const std::uint8_t> data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8U) + (address & 0xFFU) + type;
  std::string line =
      ":" + hexByte(static_cast<unsigned>(data.size())) + hexByte(address >> 8U) + hexByte(address) + hexByte(type);
  for (const std::uint8_t b : data) {
    line += hexByte(b);
    sum += b;
  }
  return line + hexByte(0x100U - (sum & 0xFFU)) + "\n";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The memory a raw binary goes into, from the part file: its first address
// and size. Nothing where the part file does not tell (the engine then says
// what is wrong).
struct Window {
  std::uint64_t first;
  std::uint64_t size;
};
// The base address is cut to 32 bits, the range that binaryAddress can return.
std::optional<Window> memoryWindow(const Options& options) {
  std::string why;
  const auto part = readPartFile(options.part, why);
  if (!part) return std::nullopt;
  const PartMemory* memory = part->memory(options.memory);
  if (memory == nullptr) return std::nullopt;
  return Window{part->baseAddress & 0xFFFFFFFFULL, memory->size};
}

// Where a raw binary's first byte goes, checked against the memory.
std::uint32_t binaryAddress(const Options& options, const std::string& path, std::size_t size) {
  const auto window = memoryWindow(options);
  // Without --base the data goes to the start of the memory, or to 0 if the part file gave no
  // window. In that last case no range is checked here.
  std::uint64_t first = window ? window->first : 0;
  if (!options.base.empty()) {
    const auto base = parseHexNumber(options.base);
    if (!base || *base > 0xFFFFFFFFULL)
      usageError("--base \"" + options.base + "\" is no address", "give it in hexadecimal: --base 0x08000000");
    first = *base;
  }
  // The first comparison keeps the subtraction from wrapping below zero. With a window at
  // 0x08000000 of 0x20000 bytes, 0x100 bytes at 0x0801FF80 give 0x1FF80 + 0x100 = 0x20080 and are
  // refused.
  if (window && (first < window->first || first - window->first + size > window->size)) {
    std::fprintf(stderr, "kvisp: loading %s failed: %s\n", displayName(path).c_str(),
                 ispGetErrorMssgFromIdx(kAddressOutOfRange));
    std::fprintf(stderr, "kvisp: %zu bytes at %s do not fit %s's %s, %s to %s\n", size, hexText(first).c_str(),
                 options.part.c_str(), options.memory.c_str(), hexText(window->first).c_str(),
                 hexText(window->first + window->size - 1).c_str());
    throw Exit{kFileError};
  }
  return static_cast<std::uint32_t>(first);
}

bool writesToStandardOutput(const BoundCommand& operation) {
  for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
    if (operation.command.arguments[a].outputFile && operation.values[a] == kStandardStream) return true;
  }
  return false;
}

}  // namespace

// Removes the directory if the run is interrupted. The path is captured by value, so the handler
// does not depend on the TemporaryDirectory object.
struct TemporaryDirectory::Undo {
  explicit Undo(const std::string& path)
      : onInterrupt([path] {
          std::error_code ec;
          fs::remove_all(path, ec);
        }) {}
  UndoOnInterrupt onInterrupt;
};

TemporaryDirectory::TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored in favour of /tmp, so the path stays valid whatever the working
  // directory. mkdtemp then replaces the six X in place.
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/kvisp-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "kvisp: cannot make a temporary directory (%s): %s\n", pattern.c_str(), std::strerror(errno));
    throw Exit{kFileError};
  }
  path_ = pattern;
  undo_ = std::make_unique<Undo>(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
  undo_.reset();
  // The form with an error code does not throw on a failed removal, which in a destructor would
  // end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// An explicit format wins over the name. Otherwise the extension decides, in either case
// (IMAGE.BIN is raw), and every other name, including "-", counts as Intel HEX.
FileFormat formatByName(const Options& options, const std::string& path) {
  if (options.format == "elf") return FileFormat::elf;
  if (options.format == "bin") return FileFormat::bin;
  if (options.format == "ihex") return FileFormat::ihex;
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".elf") return FileFormat::elf;
  if (extension == ".bin") return FileFormat::bin;
  return FileFormat::ihex;
}

// Recognises ELF by its first four bytes and Intel HEX by a colon after optional blanks. Raw
// binary has no mark of its own, so the answer for it is none and the user has to name it.
std::optional<FileFormat> formatByContent(std::string_view head) {
  // The literal is in two parts because E is a hexadecimal digit and would otherwise be read as
  // part of the \x escape.
  if (head.starts_with("\x7F"
                       "ELF"))
    return FileFormat::elf;
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == ':') return FileFormat::ihex;
  return std::nullopt;
}

// Leaves in enginePath_ a file the engine can load. Where that is a temporary one, it lasts only
// as long as directory_, so this object must outlive the engine's use of the path.
InputImage::InputImage(const Options& options, const std::string& path) {
  const bool fromStdin = path == kStandardStream;
  format_ = formatByName(options, path);
  if (!fromStdin && format_ != FileFormat::bin) {
    enginePath_ = path;
    return;
  }
  const std::string bytes = contentsOf(path);
  // The name "-" tells nothing, so the content decides, from its first 16 bytes, unless a format
  // was given.
  if (fromStdin && options.format.empty()) {
    const auto found = formatByContent(std::string_view(bytes).substr(0, 16));
    if (!found) {
      fileFailed(displayName(path), "standard input holds neither Intel HEX nor ELF: give -f bin for raw bytes");
    }
    format_ = *found;
  }
  directory_ = std::make_unique<TemporaryDirectory>();
  if (format_ != FileFormat::bin) {
    // The engine's messages name this file: its name says where it came from.
    enginePath_ = directory_->file(format_ == FileFormat::elf ? "standard-input.elf" : "standard-input.hex");
    writeFile(enginePath_, bytes);
    return;
  }
  // An empty input has no byte to place and would give a HEX file with nothing but its end record,
  // so it stops here.
  if (bytes.empty()) {
    std::fprintf(stderr, "kvisp: %s holds no data\n", displayName(path).c_str());
    throw Exit{kFileError};
  }
  const std::uint32_t address = binaryAddress(options, path, bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  enginePath_ =
      directory_->file((fromStdin ? std::string("standard-input") : fs::path(path).filename().string()) + ".hex");
  writeFile(enginePath_, intelHexOf({data, bytes.size()}, address));
}

// format_ is worked out from path_ because `path` has already been moved from; path_ must
// therefore be declared before format_ in the class.
OutputImage::OutputImage(const Options& options, std::string path)
    : path_(std::move(path)), format_(formatByName(options, path_)) {
  // The engine writes Intel HEX, so a named HEX file needs no detour: directory_ stays empty and
  // commit() has nothing to do.
  if (path_ != kStandardStream && format_ == FileFormat::ihex) {
    enginePath_ = path_;
    return;
  }
  if (format_ == FileFormat::elf) usageError("read writes Intel HEX or raw binary: name the output file .hex or .bin");
  directory_ = std::make_unique<TemporaryDirectory>();
  enginePath_ = directory_->file("read.hex");
}

OutputImage::~OutputImage() = default;

// Call it after the engine has finished writing enginePath_. Without the call, a result that went
// through the temporary directory is not delivered and the user's file stays untouched.
void OutputImage::commit() {
  if (!directory_) return;
  const std::string name = path_ == kStandardStream ? "standard output" : path_;
  std::ifstream file(enginePath_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened sets the fail bit without the end-of-file bit, which is the
  // case caught here.
  if (!file.good() && !file.eof()) writeFailed(name, "the engine's file cannot be read back");
  std::string data = text;
  if (format_ == FileFormat::bin) {
    std::string why;
    const auto image = bytesOfIntelHex(text, why);
    if (!image) writeFailed(name, "the engine's file does not read back: " + why);
    // Raw output carries no addresses: it begins with the byte at the lowest address in the HEX
    // file, and gaps between records are filled with FF.
    data.assign(image->bytes.begin(), image->bytes.end());
  }
  if (path_ == kStandardStream) {
    writeAll(gDataFd, data, name);
  } else {
    replaceFile(path_, data);
  }
}

void reserveStandardOutputForData(const std::vector<BoundCommand>& operations) {
  if (std::none_of(operations.begin(), operations.end(), writesToStandardOutput)) return;
  // Text still in the buffer belongs to the old standard output; flushed after the switch it would
  // come out on standard error.
  std::fflush(stdout);
  // The copy gets a number of 3 or more, clear of the standard streams, and is not passed on to
  // child programs. After dup2, whatever is printed to standard output goes to standard error and
  // cannot mix with the image data.
  const int data = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (data < 0) return;
  gDataFd = data;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Refuses combinations that cannot work before any of them is run, since a stream read or mixed up
// halfway could not be put right.
void checkStandardStreams(const Options& options, const std::vector<BoundCommand>& operations) {
  if (options.json && std::any_of(operations.begin(), operations.end(), writesToStandardOutput)) {
    usageError("--json and read - both write to standard output", "read into a file, or leave --json out");
  }
  int readers = 0;
  for (const auto& operation : operations) {
    for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
      if (operation.command.arguments[a].inputFile && operation.values[a] == kStandardStream) ++readers;
    }
  }
  if (readers > 1) {
    usageError("standard input (-) is given as a file more than once",
               "it can be read only once: program - verify (without a file) checks what was programmed");
  }
  // What a stopped read keeps goes beside OUT, under its name.
  for (const auto& operation : operations) {
    const auto& options = operation.command.options;
    for (std::size_t k = 0; k < options.size(); ++k) {
      // The values hold those of the arguments first and then one for each option, so option k is
      // found at the number of arguments plus k; "1" means it was given.
      const bool asked = operation.values[operation.command.arguments.size() + k] == "1";
      if (options[k].name == "--keep-partial" && asked && writesToStandardOutput(operation)) {
        usageError("--keep-partial needs OUT to be a file: standard output has no name to mark");
      }
    }
  }
}

// Splits the bytes into records of at most 16 and writes a type 4 record whenever the upper half
// of the address changes. 32 bytes at 0x0800FFF8 give page 0800 with 8 bytes at FFF8, then page
// 0801 with 16 at 0000 and 8 at 0010.
std::string intelHexOf(std::span<const std::uint8_t> bytes, std::uint32_t address) {
  constexpr std::size_t kPerRecord = 16;
  std::string text;
  // Empty at first, which differs from every page, so an address record is written even for page
  // 0.
  std::optional<std::uint32_t> upper;
  std::uint64_t at = address;
  for (std::size_t done = 0; done < bytes.size();) {
    const auto high = static_cast<std::uint32_t>(at >> 16U);
    if (upper != high) {
      const std::array<std::uint8_t, 2> page = {static_cast<std::uint8_t>(high >> 8U), static_cast<std::uint8_t>(high)};
      text += record(4, 0, page);
      upper = high;
    }
    // A record never crosses a 64 KiB boundary.
    const std::size_t room = 0x10000 - (at & 0xFFFFU);
    const std::size_t n = std::min({kPerRecord, bytes.size() - done, room});
    text += record(0, static_cast<unsigned>(at & 0xFFFFU), bytes.subspan(done, n));
    done += n;
    at += n;
  }
  return text + ":00000001FF\n";
}

// Collects every data byte with its full address first and builds the image only afterwards, so
// records may come in any order. On failure `why` names the line, or the reason the whole text is
// refused. Nothing after an end record is read.
std::optional<HexBytes> bytesOfIntelHex(std::string_view text, std::string& why) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> cells;
  std::uint64_t upper = 0;
  std::size_t lineNumber = 0;
  bool ended = false;
  while (!text.empty() && !ended) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    const auto bad = [&](const std::string& what) {
      why = "line " + std::to_string(lineNumber) + ": " + what;
      return std::nullopt;
    };
    // The shortest record is a colon and five bytes, 11 characters; the colon makes every valid
    // length odd.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return bad("no record");
    std::vector<std::uint8_t> fields;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      const int hi = hexDigit(line[i]);
      const int lo = hexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) return bad("not hexadecimal");
      fields.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    const std::size_t count = fields[0];
    // Besides the data there are five bytes: count, two of address, type and checksum.
    if (fields.size() != count + 5) return bad("its length does not match its count");
    unsigned sum = 0;
    for (const std::uint8_t f : fields) sum += f;
    // The checksum byte is part of the sum, so an intact record adds up to 0 modulo 256.
    if ((sum & 0xFFU) != 0) return bad("wrong checksum");
    const unsigned address = (unsigned{fields[1]} << 8U) | fields[2];
    const std::span<const std::uint8_t> data(fields.data() + 4, count);
    switch (fields[3]) {
      case 0:
        for (std::size_t i = 0; i < count; ++i) cells.emplace_back(upper + address + i, data[i]);
        break;
      case 1:
        ended = true;
        break;
      case 2:
        if (count != 2) return bad("a segment record without two bytes");
        // A segment counts in steps of 16 bytes: 1000 puts the following data at 0x10000 and up.
        upper = ((std::uint64_t{data[0]} << 8U) | data[1]) << 4U;
        break;
      case 4:
        if (count != 2) return bad("an address record without two bytes");
        // These are the upper 16 bits of the address: 0800 puts the following data at 0x08000000
        // and up.
        upper = ((std::uint64_t{data[0]} << 8U) | data[1]) << 16U;
        break;
      default:
        break;  // start addresses: nothing for the image
    }
  }
  if (cells.empty()) {
    why = "no data";
    return std::nullopt;
  }
  // Pairs compare by address first, so these are the cells at the lowest and the highest address.
  auto [low, high] = std::minmax_element(cells.begin(), cells.end());
  const std::uint64_t first = low->first;
  const std::uint64_t span = high->first - first + 1;
  // Checked before the image is allocated: two single bytes far apart make a tiny file but would
  // need all the space between them.
  if (first > 0xFFFFFFFFULL || span > kLargestInput) {
    why = "its addresses span more than any part holds";
    return std::nullopt;
  }
  // Addresses that no record gives hold FF. Where two records give the same address, the later one
  // stands, yet both are counted in cells.size().
  HexBytes result{static_cast<std::uint32_t>(first), std::vector<std::uint8_t>(span, 0xFF), cells.size()};
  for (const auto& [at, value] : cells) result.bytes[at - first] = value;
  return result;
}

}  // namespace kvisp
