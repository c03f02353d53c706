// An ELF file's program headers, read through elfutils' libelf: exactly what
// the ELF loader needs (create a reader, load a file, the segments with their
// type, physical address, file size and bytes). 32- and 64-bit files of
// either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/unique_fd.h"

struct Elf;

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
  struct ElfEnd {
    void operator()(Elf* elf) const;
  };
  ElfFile(UniqueFd fd, std::unique_ptr<Elf, ElfEnd> elf) : fd_(std::move(fd)), elf_(std::move(elf)) {}
  static std::optional<ElfFile> read(UniqueFd fd, std::unique_ptr<Elf, ElfEnd> elf, std::string* why);

  UniqueFd fd_;  // declared first: the descriptor outlives the Elf that reads it
  std::unique_ptr<Elf, ElfEnd> elf_;
  std::vector<ElfSegment> segments_;
};

}  // namespace kv::image
