// The range of a memory that an input file fills, as the engine would load it
// (addresses less the part's base address), found without the engine: for
// kvisp --plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "options.h"

namespace kvisp {

struct ImageRange {
  std::uint32_t low = 0;  // offsets into the memory
  std::uint32_t high = 0;
  std::uint64_t dataBytes = 0;  // the bytes the file gives (the range may have gaps)
};

// `memoryBase` and `memorySize` are the memory's, from the part file. Nothing,
// with the reason in `why`, for a file that does not read or holds nothing
// for the memory.
std::optional<ImageRange> imageRangeOf(const Options& options, const std::string& path, std::uint64_t memoryBase,
                                       std::uint64_t memorySize, std::string& why);

}  // namespace kvisp
