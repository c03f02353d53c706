// The loaders' byte sink on the host's Device: one setBufferData per byte,
// with the method looked up once per file.
#pragma once

#include "host/device.h"
#include "image/byte_sink.h"

namespace kv::image {

class DeviceBytes final : public ByteSink {
 public:
  // The device must outlive the sink.
  explicit DeviceBytes(const host::Device& device) : write_(device.bufferWriter()) {}
  void put(std::uint32_t offset, std::int32_t value) override { write_(static_cast<std::int32_t>(offset), value); }

 private:
  host::Device::BufferWriter write_;
};

}  // namespace kv::image
