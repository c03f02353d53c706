// How the long operations cut an address range: 64 KiB pages, a window of
// 16-bit bounds inside each page, and blocks inside the window. Pure
// functions of plain values.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::ops {

inline constexpr std::uint32_t kPageSize = 0x10000;

// Inclusive 16-bit bounds inside one page.
struct Window {
  std::uint32_t low;
  std::uint32_t high;
  friend bool operator==(const Window&, const Window&) = default;
};

// The window of `page` for the range [low, high]: low's 16 low bits on the
// first page and 0 after it, high's 16 low bits on the last page and 0xFFFF
// before it. Pages are compared by their numbers as given, so a caller that
// keeps only 8 bits of them passes those.
Window pageWindow(std::uint32_t low, std::uint32_t high, std::uint32_t page, std::uint32_t firstPage,
                  std::uint32_t lastPage);

// One block of a window, with what it adds to the amount done.
struct Block {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t done;
  // Programming tests the stop flag only after a middle block.
  bool middle = false;
  friend bool operator==(const Block&, const Block&) = default;
};

// Programming blocks: aligned to multiples of `blockSize` inside the page,
// the first and the last cut to the window. blockSize is positive.
std::vector<Block> programBlocks(Window window, std::uint64_t blockSize);

// Reading blocks of `blockSize` bytes from the window's low end, the last cut
// to its high end; none when the window is upside down.
std::vector<Block> readBlocks(Window window, std::uint32_t blockSize);

// The range lies in a buffer of `size` elements, its low end not past its
// high end.
bool rangeInBuffer(std::uint32_t low, std::uint32_t high, std::int64_t size);

// Progress in percent: done / (high - low) x 100. A range of one byte (or an
// upside-down one) has nothing to divide by: it shows 100 once its block is
// done.
double progressPercent(std::uint64_t done, std::uint32_t low, std::uint32_t high);

}  // namespace kv::ops
