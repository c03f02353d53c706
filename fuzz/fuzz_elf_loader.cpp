// Any bytes as an ELF file: through the libelf adapter, then the segment walk
// into a 1 MiB window. Every segment's bytes must lie in the file, and
// nothing may be put outside the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/elf_file.h"
#include "image/elf_loader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = ElfFile::createReader();
  if (!ready) std::abort();
  std::vector<char> image(data, data + size);
  const auto file = ElfFile::fromMemory(image);
  if (!file) return 0;
  const char* begin = image.data();
  const char* end = begin + image.size();
  for (const ElfSegment& segment : file->segments()) {
    const auto* first = reinterpret_cast<const char*>(segment.bytes.data());
    if (!segment.bytes.empty() && (first < begin || first + segment.bytes.size() > end)) std::abort();
  }
  CheckedImage target;
  std::uint32_t copied = 1;
  walkElfSegments(file->segments(), target, copied);
  return 0;
}
