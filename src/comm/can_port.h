// The CAN port: the transport of the CAN engines, through the entry points
// of the loaded CAN module. Frames go out as text (the module interface's
// "IIILLDD..") and come back as CanMessage records.
#pragma once

#include <cstdint>
#include <string>

#include "comm/driver_entry_points.h"
#include "comm/transport.h"

namespace kv {

class CanPort final : public Transport<CanEntryPoints> {
 public:
  using Transport::Transport;

  // The module's CAN entry points; false (nothing kept) when one is missing.
  bool load(platform::Module module);

  // The host's three values, in order; false stores 15.
  bool open(std::int32_t a, std::int32_t b, std::int32_t c);
  bool write(const std::string& frame);
  bool read(CanMessage& message, std::int32_t engineTimeoutMs);
  bool updateRxFilter(std::int32_t value);
};

}  // namespace kv
