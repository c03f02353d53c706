// The host's current buffer as a test sees it, through the Device (bytes
// written into it and read back), and what a simulated target's memory holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/memory_map.h"

namespace kv::test {

void writeHostImage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readHostImage(std::uint32_t offset, std::size_t count);

// `count` bytes of the memory from `offset`, FF where the memory has none.
std::vector<std::uint8_t> memoryBytes(const sim::MemoryMap& memory, sim::Memory which, std::uint32_t offset,
                                      std::size_t count);

}  // namespace kv::test
