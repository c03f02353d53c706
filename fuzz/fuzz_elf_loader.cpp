// Any bytes as an ELF file: through the libelf adapter and the engine's own
// reader (the Windows build's), then the segment walk into a 1 MiB window.
// Every segment's bytes must lie in the file, nothing may be put outside the
// window, and the two readers must take the same files with the same
// segments (but for the table the own reader refuses on its own, one counted
// through a section header).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "image/elf_loader.h"
#include "image/elf_reader.h"

namespace {

using namespace kv::image;

class CheckedImage final : public ElfImage {
 public:
  void segmentStarted(std::size_t) override {}
  ImageWindow window() override { return {0, 0x20000, kSize}; }
  void put(std::uint32_t offset, std::int32_t value) override {
    if (offset >= kSize || value < 0 || value > 255) std::abort();
  }
  ImageRange range(std::int32_t) override { return range_; }
  void setRange(ImageRange range) override {
    if (range.max >= kSize || range.min > range.max) std::abort();
    range_ = range;
  }

 private:
  static constexpr std::uint32_t kSize = 1 << 20;
  ImageRange range_{0, 0};
};

void checkInside(std::span<const ElfSegment> segments, const std::uint8_t* begin, std::size_t size) {
  for (const ElfSegment& segment : segments) {
    const std::uint8_t* first = segment.bytes.data();
    if (segment.bytes.empty()) continue;
    if (first < begin || first > begin + size ||
        segment.bytes.size() > size - static_cast<std::size_t>(first - begin)) {
      std::abort();
    }
  }
}

bool sameSegments(std::span<const ElfSegment> a, const std::uint8_t* aBase, std::span<const ElfSegment> b,
                  const std::uint8_t* bBase) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool sameBytes = a[i].bytes.size() == b[i].bytes.size() &&
                           (a[i].bytes.empty() || a[i].bytes.data() - aBase == b[i].bytes.data() - bBase);
    if (a[i].type != b[i].type || a[i].physicalAddress != b[i].physicalAddress || a[i].fileSize != b[i].fileSize ||
        !sameBytes) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = ElfFile::createReader();
  if (!ready) std::abort();
  std::string why;
  const auto own = readElfSegments({data, size}, &why);
  if (own) checkInside(*own, data, size);

  std::vector<char> image(data, data + size);
  const auto file = ElfFile::fromMemory(image);
  const auto* base = reinterpret_cast<const std::uint8_t*>(image.data());
  if (file) checkInside(file->segments(), base, image.size());
  const bool ownAlone = !own && why == "too many program headers";
  if (!ownAlone &&
      (own.has_value() != file.has_value() || (own && !sameSegments(*own, data, file->segments(), base)))) {
    std::abort();
  }
  if (!file) return 0;
  CheckedImage target;
  std::uint32_t copied = 1;
  walkElfSegments(file->segments(), target, copied);
  return 0;
}
