/*
 * Names the kinds of link that decide which transport is used.
 */
#pragma once

#include <cstdint>

namespace kv {

enum HardwareKind : std::int32_t {
  HARDWARE_NONE = -1,
  HARDWARE_RS232 = 1,
  HARDWARE_USB = 2,
  HARDWARE_CAN = 3,
};

}  // namespace kv
