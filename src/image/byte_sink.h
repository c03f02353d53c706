// Where the file loaders' bytes go: one call per byte, with the buffer offset.
// The Java edge makes each call a setBufferData on the host's Device.
#pragma once

#include <cstdint>

namespace kv::image {

class ByteSink {
 public:
  virtual void put(std::uint32_t offset, std::int32_t value) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace kv::image
