/*
 * Works out which addresses an input file fills and turns them into offsets from the memory's
 * base. imageRangeOf chooses by format: ELF goes through libelf, Intel HEX through the shared
 * parser, and raw binary is counted from a start address. Each way yields a Span, which must then
 * lie wholly within the memory. A failure comes back as no value, with its reason in why.
 */
#include "image_ranges.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "file_formats.h"
#include "numbers.h"

namespace kvisp {

namespace {

// Absolute addresses, both ends included. bytes counts what the file supplies, so it is smaller
// than the span where there are gaps.
struct Span {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t bytes;
};

std::optional<Span> hexSpan(const std::string& text, std::string& why) {
  const auto image = bytesOfIntelHex(text, why);
  if (!image) return std::nullopt;
  return Span{image->first, image->first + image->bytes.size() - 1, image->dataBytes};
}

// The loadable segments with file bytes that lie wholly in the memory, as
// the engine's ELF loader takes them.
std::optional<Span> elfSpan(const std::string& path, std::uint64_t base, std::uint64_t size, std::string& why) {
  // libelf requires this call before elf_begin.
  if (elf_version(EV_CURRENT) == EV_NONE) {
    why = "libelf is not usable";
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  std::optional<Span> span;
  std::size_t count = 0;
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF || elf_getphdrnum(elf, &count) != 0) {
    why = std::string("not an ELF executable: ") + elf_errmsg(-1);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Phdr header{};
      if (gelf_getphdr(elf, static_cast<int>(i), &header) == nullptr) continue;
      if (header.p_type != PT_LOAD || header.p_filesz == 0) continue;
      // The start is checked first, so the subtraction cannot wrap below zero. With base 0 and
      // size 0x1000, a segment at 0xF00 has 0x100 bytes of room, and one of 0x200 bytes is
      // skipped.
      if (header.p_paddr < base || header.p_paddr >= base + size || header.p_filesz > base + size - header.p_paddr) {
        continue;
      }
      const std::uint64_t last = header.p_paddr + header.p_filesz - 1;
      if (!span) {
        span = Span{header.p_paddr, last, header.p_filesz};
      } else {
        // Segments at 0x0 and 0x200 of 0x100 bytes each give 0x0 to 0x2FF with 0x200 data bytes.
        span = Span{std::min(span->first, header.p_paddr), std::max(span->last, last), span->bytes + header.p_filesz};
      }
    }
    if (!span) why = "no loadable segment lies in the memory";
  }
  if (elf != nullptr) elf_end(elf);
  ::close(fd);
  return span;
}

std::string contents(const std::string& path, std::string& why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = std::strerror(errno);
    return {};
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<ImageRange> imageRangeOf(const Options& options, const std::string& path, std::uint64_t memoryBase,
                                       std::uint64_t memorySize, std::string& why) {
  std::optional<Span> span;
  const FileFormat format = formatByName(options, path);
  if (format == FileFormat::elf) {
    span = elfSpan(path, memoryBase, memorySize, why);
  } else {
    const std::string text = contents(path, why);
    // An empty text may also be an empty file, so why tells a failed read apart; the caller must
    // pass it in empty.
    if (!why.empty()) return std::nullopt;
    if (format == FileFormat::ihex) {
      span = hexSpan(text, why);
    } else if (text.empty()) {
      why = "it holds no data";
    } else {
      std::uint64_t first = memoryBase;
      // A base that does not parse as a number falls back to the memory's own.
      if (!options.base.empty()) first = parseHexNumber(options.base).value_or(memoryBase);
      span = Span{first, first + text.size() - 1, text.size()};
    }
  }
  if (!span) return std::nullopt;
  if (span->first < memoryBase || span->last >= memoryBase + memorySize) {
    why = "its data, " + hexText(span->first) + " to " + hexText(span->last) + ", do not fit the memory, " +
          hexText(memoryBase) + " to " + hexText(memoryBase + memorySize - 1);
    return std::nullopt;
  }
  return ImageRange{static_cast<std::uint32_t>(span->first - memoryBase),
                    static_cast<std::uint32_t>(span->last - memoryBase), span->bytes};
}

}  // namespace kvisp
