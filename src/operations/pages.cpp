/*
 * Turns an address range into a window for each page and a window into inclusive blocks, and turns
 * the blocks' done amounts into a percentage.
 */
#include "operations/pages.h"

#include <algorithm>

namespace kv::ops {

Window pageWindow(std::uint32_t low, std::uint32_t high, std::uint32_t page, std::uint32_t firstPage,
                  std::uint32_t lastPage) {
  return {page == firstPage ? low & 0xFFFFU : 0U, page == lastPage ? high & 0xFFFFU : 0xFFFFU};
}

std::vector<Block> programBlocks(Window window, std::uint64_t blockSize) {
  const std::uint64_t lo = window.low;
  const std::uint64_t hi = window.high;
  // The last offset of the aligned block that holds lo: with lo 0x10 and blocks of 0x80, e is
  // 0x7F.
  std::uint64_t e = lo + blockSize - (lo % blockSize) - 1;
  // An upside-down window is one block, which the engine refuses.
  if (hi <= e) return {{window.low, window.high, hi >= lo ? window.high - window.low : 0U}};
  // done is one less than the bytes here, so the blocks add up to high - low: for 0x10 to 0x1FF,
  // 0x6F + 3 x 0x80 = 0x1EF.
  std::vector<Block> blocks{{window.low, static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(e - lo)}};
  // Strictly greater, so a final full block is left to the push after the loop and is not marked
  // middle.
  while (hi > e + blockSize) {
    blocks.push_back({static_cast<std::uint32_t>(e + 1), static_cast<std::uint32_t>(e + blockSize),
                      static_cast<std::uint32_t>(blockSize), true});
    e += blockSize;
  }
  blocks.push_back({static_cast<std::uint32_t>(e + 1), window.high, static_cast<std::uint32_t>(hi - e)});
  return blocks;
}

bool rangeInBuffer(std::uint32_t low, std::uint32_t high, std::int64_t size) {
  return low <= high && static_cast<std::int64_t>(high) < size;
}

std::vector<Block> readBlocks(Window window, std::uint32_t blockSize) {
  std::vector<Block> blocks;
  // A blockSize of 0 would never advance, so it must be positive.
  for (std::uint64_t from = window.low; from <= window.high; from += blockSize) {
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(from + blockSize - 1, window.high));
    blocks.push_back({static_cast<std::uint32_t>(from), to, to - static_cast<std::uint32_t>(from)});
  }
  return blocks;
}

double progressPercent(std::uint64_t done, std::uint32_t low, std::uint32_t high) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (high <= low) return 100.0;
  return static_cast<double>(done) / static_cast<double>(high - low) * 100.0;
}

}  // namespace kv::ops
