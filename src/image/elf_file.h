// An ELF file's program headers: exactly what the ELF loader needs (create a
// reader, load a file, the segments with their type, physical address, file
// size and bytes). 32- and 64-bit files of either byte order. Read through
// elfutils' libelf where the system has it (elf_file.cpp), by the engine's
// own reader elsewhere (elf_file_win32.cpp over elf_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::image {

inline constexpr std::uint32_t kLoadableSegment = 1;  // PT_LOAD

struct ElfSegment {
  std::uint32_t type = 0;
  std::uint64_t physicalAddress = 0;
  std::uint64_t fileSize = 0;
  std::span<const std::uint8_t> bytes;  // fileSize bytes of the file; empty when fileSize is 0
};

class ElfFile {
 public:
  // Creating a reader: the library's version handshake. False when the
  // library cannot serve this program's ELF version.
  static bool createReader();

  // nullopt when the file cannot be opened (never waiting for what the path
  // names), is not an ELF file, or a program header (or the table itself)
  // lies outside the file: nothing of a file cut short is taken. `why`, when
  // given, then says which, in a few words.
  static std::optional<ElfFile> load(const char* path, std::string* why = nullptr);
  // The same over an image in memory, which must outlive the result (libelf
  // may write into it).
  static std::optional<ElfFile> fromMemory(std::span<char> image, std::string* why = nullptr);

  ElfFile(ElfFile&&) noexcept;
  ElfFile& operator=(ElfFile&&) noexcept;
  ~ElfFile();

  [[nodiscard]] std::span<const ElfSegment> segments() const { return segments_; }

 private:
  // What the segments' bytes lie in, the reader's own: libelf's handle on
  // the file, or the file's bytes.
  struct Source;
  struct SourceEnd {
    void operator()(Source* source) const;
  };
  explicit ElfFile(std::unique_ptr<Source, SourceEnd> source);
  static std::optional<ElfFile> read(std::unique_ptr<Source, SourceEnd> source, std::string* why);

  std::unique_ptr<Source, SourceEnd> source_;
  std::vector<ElfSegment> segments_;
};

}  // namespace kv::image
