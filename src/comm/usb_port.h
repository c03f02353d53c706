// The USB port: the transport of the DFU engines, through the entry points
// of the loaded USB module. Downloads go out as hexadecimal text; uploads and
// status records come back as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "comm/driver_entry_points.h"
#include "comm/transport.h"

namespace kv {

class UsbPort final : public Transport<UsbEntryPoints> {
 public:
  using Transport::Transport;

  // The module's USB entry points; false (nothing kept) when one is missing.
  bool load(platform::Module module);

  // False stores 51.
  bool open(std::int32_t vendorId, std::int32_t productId);
  bool write(const std::string& frame);
  // Bytes received, -1 on failure; never more than the buffer holds.
  std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t length, std::int32_t engineTimeoutMs);
  std::int32_t dfuGetStatus(std::span<std::uint8_t, 6> record);
  std::int32_t dfuClearStatus();
};

}  // namespace kv
