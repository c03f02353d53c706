#include "image/elf_loader.h"

#include <algorithm>

namespace kv::image {

namespace {

// Wholly inside [base, base + size). Computed in 64 bits: a 64-bit physical
// address never aliases into the window through truncation or wrap.
bool fits(const ElfSegment& segment, const ImageWindow& window) {
  const std::uint64_t start = window.base;
  const std::uint64_t end = start + window.size;
  return segment.physicalAddress >= start && segment.physicalAddress < end &&
         segment.fileSize <= end - segment.physicalAddress;
}

}  // namespace

void walkElfSegments(std::span<const ElfSegment> segments, ElfImage& image, std::uint32_t& copiedSegments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    image.segmentStarted(i);
    const ElfSegment& segment = segments[i];
    if (segment.type != kLoadableSegment || segment.bytes.empty() || segment.fileSize == 0) continue;
    const ImageWindow window = image.window();
    if (!fits(segment, window)) continue;

    const auto low = static_cast<std::uint32_t>(segment.physicalAddress - window.base);
    image.putRun(low, segment.bytes);
    // The bytes are stored before the range calls, as one call a byte would be.
    image.flush();
    const ImageRange loaded{low, low + static_cast<std::uint32_t>(segment.bytes.size()) - 1};
    ImageRange range = loaded;
    if (i != 0) {
      const ImageRange before = copiedSegments == 0 ? kNoRangeYet : image.range(window.memory);
      range = {std::min(before.min, loaded.min), std::max(before.max, loaded.max)};
    }
    image.setRange(range);
    ++copiedSegments;
  }
}

}  // namespace kv::image
