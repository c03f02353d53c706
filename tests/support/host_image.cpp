/*
 * Copies runs of bytes between vectors and the host device's buffer, and out of a simulated memory
 * map, one byte per access. The device is fetched anew on each call, so no state is kept here.
 */
#include "support/host_image.h"

#include "host/drev.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {

void writeHostImage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  const host::Device device = drev(env()).device();
  const auto write = device.bufferWriter();
  for (std::size_t i = 0; i < bytes.size(); ++i) write(static_cast<std::int32_t>(offset + i), bytes[i]);
}

std::vector<std::uint8_t> readHostImage(std::uint32_t offset, std::size_t count) {
  const host::Device device = drev(env()).device();
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The cast keeps only the low eight bits, so a value of -1 becomes 0xFF.
    bytes[i] = static_cast<std::uint8_t>(device.bufferData(static_cast<std::int32_t>(offset + i)));
  }
  return bytes;
}

std::vector<std::uint8_t> memoryBytes(const sim::MemoryMap& memory, sim::Memory which, std::uint32_t offset,
                                      std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // An address without a value reads as 0xFF, which the result can't tell from a stored 0xFF.
    bytes[i] = memory.read(which, offset + static_cast<std::uint32_t>(i)).value_or(0xFF);
  }
  return bytes;
}

}  // namespace kv::test
