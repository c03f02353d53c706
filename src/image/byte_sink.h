// Where the file loaders' bytes go, with the buffer offset. The Java edge
// makes them setBufferData calls on the host's Device, one a byte, or runs
// handed to its bulk store when it offers one.
#pragma once

#include <cstdint>
#include <span>

namespace kv::image {

class ByteSink {
 public:
  virtual void put(std::uint32_t offset, std::int32_t value) = 0;
  // The same as a put of each byte at offset, offset + 1, ..., in order.
  virtual void putRun(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) put(offset + static_cast<std::uint32_t>(i), bytes[i]);
  }
  // Hands on whatever the sink still holds. A loader calls it before it makes
  // any other call on the image and before it reports an end or a failure, so
  // that no call's effect is seen out of its order.
  virtual void flush() {}

 protected:
  ~ByteSink() = default;
};

}  // namespace kv::image
