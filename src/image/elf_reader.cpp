#include "image/elf_reader.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kv::image {

namespace {

constexpr std::uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kDataAt = 5;
constexpr std::size_t kVersionAt = 6;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::uint8_t kCurrentVersion = 1;
constexpr std::uint16_t kCountInSection = 0xFFFF;  // PN_XNUM

// Where the fields lie in each class's file header and program header.
struct Layout {
  std::size_t fileHeaderSize;
  std::size_t tableOffsetAt;
  std::size_t entrySizeAt;
  std::size_t countAt;
  std::uint64_t entrySize;
  std::size_t wordSize;  // of offsets, addresses and sizes
  std::size_t offsetAt;
  std::size_t physicalAddressAt;
  std::size_t fileSizeAt;
  std::size_t sectionTableAt;
  std::size_t sectionCountAt;
  std::uint64_t sectionEntrySize;
  std::size_t sectionSizeAt;
};

constexpr Layout kLayout32{52, 28, 42, 44, 32, 4, 4, 12, 16, 32, 48, 40, 20};
constexpr Layout kLayout64{64, 32, 54, 56, 56, 8, 8, 24, 32, 40, 60, 64, 32};

// Fixed-size fields of `bytes` in the file's byte order; the caller has
// checked that each lies inside.
class Fields {
 public:
  Fields(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  [[nodiscard]] std::uint64_t at(std::uint64_t offset, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t byte = bytes_[static_cast<std::size_t>(offset) + (bigEndian_ ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

std::nullopt_t refused(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ElfSegment>> readElfSegments(std::span<const std::uint8_t> file, std::string* why) {
  const std::uint64_t size = file.size();
  constexpr std::size_t kIdentSize = 16;
  if (size < kIdentSize || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin())) {
    return refused(why, "not an ELF file");
  }
  const std::uint8_t elfClass = file[kClassAt];
  const std::uint8_t data = file[kDataAt];
  if ((elfClass != kClass32 && elfClass != kClass64) || (data != kLittleEndian && data != kBigEndian) ||
      file[kVersionAt] != kCurrentVersion) {
    return refused(why, "not an ELF file");
  }
  const Layout& layout = elfClass == kClass32 ? kLayout32 : kLayout64;
  if (size < layout.fileHeaderSize) return refused(why, "not an ELF file");
  const Fields fields(file, data == kBigEndian);
  // A count of sections too large for any file, in the first section header
  // (where e_shnum 0 sends a reader): the Linux build's libelf refuses the
  // file, and so does this reader, so that both builds take the same files.
  const std::uint64_t sectionTable = fields.at(layout.sectionTableAt, layout.wordSize);
  if (fields.at(layout.sectionCountAt, 2) == 0 && sectionTable != 0 && sectionTable < size &&
      layout.sectionEntrySize <= size - sectionTable &&
      fields.at(sectionTable + layout.sectionSizeAt, layout.wordSize) > 0xFFFFFFFFU) {
    return refused(why, "the section count is out of range");
  }

  const std::uint64_t tableOffset = fields.at(layout.tableOffsetAt, layout.wordSize);
  const std::uint64_t declaredEntrySize = fields.at(layout.entrySizeAt, 2);
  const std::uint64_t count = fields.at(layout.countAt, 2);
  std::vector<ElfSegment> segments;
  if (count == 0) return segments;
  if (count == kCountInSection) return refused(why, "too many program headers");
  // The entries are read at their standard size, whatever e_phentsize says,
  // and the table must hold them whole at either size.
  if (tableOffset == 0 || tableOffset >= size || count * layout.entrySize > size - tableOffset ||
      count * declaredEntrySize > size - tableOffset) {
    return refused(why, "the program headers are cut short by the end of the file");
  }

  segments.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = tableOffset + i * layout.entrySize;
    ElfSegment segment;
    segment.type = static_cast<std::uint32_t>(fields.at(entry, 4));
    segment.physicalAddress = fields.at(entry + layout.physicalAddressAt, layout.wordSize);
    segment.fileSize = fields.at(entry + layout.fileSizeAt, layout.wordSize);
    if (segment.fileSize != 0) {
      const std::uint64_t offset = fields.at(entry + layout.offsetAt, layout.wordSize);
      if (offset > size || segment.fileSize > size - offset) {
        return refused(why, "a segment's bytes lie past the end of the file");
      }
      segment.bytes = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(segment.fileSize));
    }
    segments.push_back(segment);
  }
  return segments;
}

}  // namespace kv::image
