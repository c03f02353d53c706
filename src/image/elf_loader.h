// The ELF segment walk over plain values: the loadable segments that fit the
// buffer's window are copied at their physical addresses, and
// the buffer's range is set or merged. The Java edge (elf_loader_host.cpp) gives it
// the file's segments and the host's Device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/byte_sink.h"
#include "image/elf_file.h"

namespace kv::image {

// The current buffer: its index, the absolute address of offset 0, its size.
struct ImageWindow {
  std::int32_t memory = 0;
  std::uint32_t base = 0;
  std::uint32_t size = 0;
};

// The lowest and highest offsets loaded into a buffer.
struct ImageRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  friend bool operator==(const ImageRange&, const ImageRange&) = default;
};

// The image the walk fills.
class ElfImage : public ByteSink {
 public:
  virtual void segmentStarted(std::size_t index) = 0;  // before each segment, loadable or not
  virtual ImageWindow window() = 0;                    // asked again for every loadable segment
  virtual ImageRange range(std::int32_t memory) = 0;
  virtual void setRange(ImageRange range) = 0;

 protected:
  ~ElfImage() = default;
};

// The range a buffer is taken to have before any segment was ever copied.
inline constexpr ImageRange kNoRangeYet{0x8FFFFFFFU, 0};

// Walks every segment. A segment is copied when it is loadable, has file
// bytes and lies wholly inside the window; one that does not fit is skipped
// silently. Segment 0 sets the range afresh; any later segment merges into
// the buffer's range, or into kNoRangeYet while `copiedSegments` (the count
// of segments copied since the library was loaded, kept by the caller) is 0.
void walkElfSegments(std::span<const ElfSegment> segments, ElfImage& image, std::uint32_t& copiedSegments);

}  // namespace kv::image
