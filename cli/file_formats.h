// The files a run reads into the image and writes from it. The engine reads
// and writes Intel HEX and reads ELF itself; kvisp adds raw binary (-f bin,
// or .bin) and "-" for standard input and output, by way of Intel HEX files
// in a private temporary directory that goes with the run (and with Ctrl-C).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "options.h"

namespace kvisp {

enum class FileFormat { ihex, elf, bin };

// -f when given; else .bin is raw, .elf ELF, anything else Intel HEX. For
// standard input without -f: Intel HEX or ELF by its first bytes, given in
// `head`.
FileFormat formatByName(const Options& options, const std::string& path);
std::optional<FileFormat> formatByContent(std::string_view head);

// A private directory under TMPDIR (else /tmp), removed with what it holds
// when the object goes or Ctrl-C ends kvisp.
class TemporaryDirectory {
 public:
  TemporaryDirectory();  // a failure prints why and throws Exit
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  [[nodiscard]] std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
  struct Undo;
  std::unique_ptr<Undo> undo_;
};

// An input file as the engine loads it. Intel HEX and ELF files are handed
// over as they are; a raw binary becomes Intel HEX at --base (default: the
// memory's first address), and standard input is read into a file first.
// Failures print their reason and throw Exit (8 for the file, 2 for usage).
class InputImage {
 public:
  InputImage(const Options& options, const std::string& path);
  [[nodiscard]] const std::string& enginePath() const { return enginePath_; }
  [[nodiscard]] bool isElf() const { return format_ == FileFormat::elf; }

 private:
  std::unique_ptr<TemporaryDirectory> directory_;
  std::string enginePath_;
  FileFormat format_ = FileFormat::ihex;
};

// Where a read's Intel HEX goes: OUT itself, or a temporary file that
// commit() turns into OUT's raw bytes (written whole, then renamed over OUT)
// or copies to standard output.
class OutputImage {
 public:
  OutputImage(const Options& options, std::string path);
  ~OutputImage();
  OutputImage(const OutputImage&) = delete;
  OutputImage& operator=(const OutputImage&) = delete;

  [[nodiscard]] const std::string& enginePath() const { return enginePath_; }
  // Once the engine has written enginePath(). A failure prints its reason
  // and throws Exit.
  void commit();

 private:
  std::string path_;
  FileFormat format_;
  std::unique_ptr<TemporaryDirectory> directory_;
  std::string enginePath_;
};

// Standard output carries a read's data when a run writes to "-": from the
// start, everything else printed there (kvisp's steps, the engine's lines)
// goes to standard error. Call once the command line is read.
void reserveStandardOutputForData(const std::vector<BoundCommand>& operations);

// At most one input a run from standard input, and standard output for one
// of data or events (--json); a usage error throws Exit.
void checkStandardStreams(const Options& options, const std::vector<BoundCommand>& operations);

// The pure halves, for tests and the plan: raw bytes at `address` as Intel
// HEX records (extended linear address records where the upper half
// changes), and Intel HEX text back to the bytes from its lowest address to
// its highest (gaps 0xFF); nothing, with the reason in `why`, for text that
// is not well-formed Intel HEX.
std::string intelHexOf(std::span<const std::uint8_t> bytes, std::uint32_t address);
struct HexBytes {
  std::uint32_t first = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t dataBytes = 0;  // the bytes its records give (bytes has the gaps too)
};
std::optional<HexBytes> bytesOfIntelHex(std::string_view text, std::string& why);

}  // namespace kvisp
