// The byte sink on the host's Device for the file loaders, the read-back and
// the fill. When the Device offers its bulk store, contiguous bytes are
// gathered (across records and segments) and handed over as runs of up to
// 64 KiB, at every gap and at every flush; otherwise each byte is one
// setBufferData, exactly as before. Both ways the host's buffer ends up with
// the same bytes, and a Java failure is 58 either way (with the bulk store,
// reported at the flush of its run). The methods are looked up once, when the
// sink is made.
#pragma once

#include <optional>
#include <vector>

#include "host/device.h"
#include "image/byte_sink.h"

namespace kv::image {

class DeviceBytes final : public ByteSink {
 public:
  // The device must outlive the sink.
  explicit DeviceBytes(const host::Device& device);
  void put(std::uint32_t offset, std::int32_t value) override;
  void putRun(std::uint32_t offset, std::span<const std::uint8_t> bytes) override;
  void flush() override;

  // Whether the bytes go to the bulk store.
  [[nodiscard]] bool bulk() const { return block_.has_value(); }

 private:
  host::Device::BufferWriter write_;
  std::optional<host::Device::BlockWriter> block_;
  std::vector<std::uint8_t> run_;  // gathered bytes, from offset start_
  std::uint32_t start_ = 0;
};

}  // namespace kv::image
