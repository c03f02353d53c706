#include "image/elf_file.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>

#include <climits>

namespace kv::image {

void ElfFile::ElfEnd::operator()(Elf* elf) const { elf_end(elf); }

ElfFile::ElfFile(ElfFile&&) noexcept = default;
ElfFile& ElfFile::operator=(ElfFile&&) noexcept = default;
ElfFile::~ElfFile() = default;

bool ElfFile::createReader() { return elf_version(EV_CURRENT) != EV_NONE; }

std::optional<ElfFile> ElfFile::load(const char* path) {
  if (path == nullptr) return std::nullopt;
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::unique_ptr<Elf, ElfEnd> elf(elf_begin(fd.get(), ELF_C_READ_MMAP, nullptr));
  return read(std::move(fd), std::move(elf));
}

std::optional<ElfFile> ElfFile::fromMemory(std::span<char> image) {
  std::unique_ptr<Elf, ElfEnd> elf(elf_memory(image.data(), image.size()));
  return read(UniqueFd(), std::move(elf));
}

std::optional<ElfFile> ElfFile::read(UniqueFd fd, std::unique_ptr<Elf, ElfEnd> elf) {
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return std::nullopt;
  GElf_Ehdr elfHeader;
  if (gelf_getehdr(elf.get(), &elfHeader) == nullptr) return std::nullopt;
  std::size_t count = 0;
  if (elf_getphdrnum(elf.get(), &count) != 0 || count > INT_MAX) return std::nullopt;
  std::size_t fileSize = 0;
  const char* raw = elf_rawfile(elf.get(), &fileSize);
  if (raw == nullptr && count != 0) return std::nullopt;

  ElfFile file(std::move(fd), std::move(elf));
  file.segments_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr program;
    if (gelf_getphdr(file.elf_.get(), static_cast<int>(i), &program) == nullptr) return std::nullopt;
    ElfSegment segment{program.p_type, program.p_paddr, program.p_filesz, {}};
    if (segment.fileSize != 0) {
      if (program.p_offset > fileSize || segment.fileSize > fileSize - program.p_offset) return std::nullopt;
      segment.bytes = {reinterpret_cast<const std::uint8_t*>(raw) + program.p_offset,
                       static_cast<std::size_t>(segment.fileSize)};
    }
    file.segments_.push_back(segment);
  }
  return file;
}

}  // namespace kv::image
