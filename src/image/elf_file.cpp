/*
 * Opens an ELF file or memory image through libelf and turns its program headers into segments
 * whose bytes are views, not copies. Both load and fromMemory wrap a libelf handle in a Source and
 * pass it to read, which checks the headers against the real file size before using them. The
 * Source then moves into the ElfFile, so the views hold while that object, or one it is moved
 * into, lives. createReader must have succeeded first, as libelf opens nothing before its version
 * handshake.
 */
#include "image/elf_file.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "image/unique_fd.h"
#include "platform/file.h"

namespace kv::image {

struct ElfFile::Source {
  UniqueFd fd;  // closed only after the Elf that reads it has ended
  Elf* elf = nullptr;
  // elf_end does nothing on a null handle, so a Source dropped after a failed open needs no case
  // of its own.
  ~Source() { elf_end(elf); }
};

void ElfFile::SourceEnd::operator()(Source* source) const { delete source; }

ElfFile::ElfFile(std::unique_ptr<Source, SourceEnd> source) : source_(std::move(source)) {}
ElfFile::ElfFile(ElfFile&&) noexcept = default;
ElfFile& ElfFile::operator=(ElfFile&&) noexcept = default;
ElfFile::~ElfFile() = default;

bool ElfFile::createReader() { return elf_version(EV_CURRENT) != EV_NONE; }

namespace {

std::nullopt_t refused(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace

std::optional<ElfFile> ElfFile::load(const char* path, std::string* why) {
  if (path == nullptr) return refused(why, "no path");
  std::unique_ptr<Source, SourceEnd> source(new Source);
  source->fd = UniqueFd(platform::openFile(path, platform::FileAccess::read));
  if (!source->fd) return refused(why, std::strerror(errno));
  source->elf = elf_begin(source->fd.get(), ELF_C_READ_MMAP, nullptr);
  return read(std::move(source), why);
}

std::optional<ElfFile> ElfFile::fromMemory(std::span<char> image, std::string* why) {
  std::unique_ptr<Source, SourceEnd> source(new Source);
  source->elf = elf_memory(image.data(), image.size());
  return read(std::move(source), why);
}

std::optional<ElfFile> ElfFile::read(std::unique_ptr<Source, SourceEnd> source, std::string* why) {
  Elf* elf = source->elf;
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) return refused(why, "not an ELF file");
  GElf_Ehdr elfHeader;
  if (gelf_getehdr(elf, &elfHeader) == nullptr) return refused(why, "the ELF header is cut short");
  std::size_t fileSize = 0;
  const char* raw = elf_rawfile(elf, &fileSize);
  // No table at all; libelf refuses an empty table that has an offset, and
  // counts only the headers that the file holds whole.
  std::size_t count = 0;
  if (elfHeader.e_phnum != 0) {
    // The count must fit the int index of gelf_getphdr. At PN_XNUM the real count stands in the
    // first section header, so e_phnum is not compared; otherwise a header claiming 3 entries
    // where libelf counts 2 is refused. e_phoff is tested before the subtraction, which could wrap
    // without that.
    const bool cut = elf_getphdrnum(elf, &count) != 0 || count > INT_MAX ||
                     (elfHeader.e_phnum != PN_XNUM && count < elfHeader.e_phnum) || elfHeader.e_phoff > fileSize ||
                     std::uint64_t{count} * elfHeader.e_phentsize > fileSize - elfHeader.e_phoff;
    if (cut) return refused(why, "the program headers are cut short by the end of the file");
  }
  if (raw == nullptr && count != 0) return refused(why, "the file cannot be read");

  ElfFile file(std::move(source));
  file.segments_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr program;
    if (gelf_getphdr(elf, static_cast<int>(i), &program) == nullptr) {
      return refused(why, "a program header cannot be read");
    }
    ElfSegment segment{program.p_type, program.p_paddr, program.p_filesz, {}};
    if (segment.fileSize != 0) {
      // Compared by subtraction because offset plus size could wrap: in a file of 1000 bytes,
      // offset 900 with size 200 fails, as 200 > 100.
      if (program.p_offset > fileSize || segment.fileSize > fileSize - program.p_offset) {
        return refused(why, "a segment's bytes lie past the end of the file");
      }
      segment.bytes = {reinterpret_cast<const std::uint8_t*>(raw) + program.p_offset,
                       static_cast<std::size_t>(segment.fileSize)};
    }
    file.segments_.push_back(segment);
  }
  return file;
}

}  // namespace kv::image
