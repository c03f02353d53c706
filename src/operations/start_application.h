// Leaving the boot loader for the user program, and the CAN engines' entry
// into ISP mode. Each is the whole operation of its C function.
#pragma once

#include <cstdint>

#include "operations/context.h"

namespace kv::ops {

// Fetches the start command and has the engine send it: 1 sent; 0 with the
// code stored (14 for a missing entry, 2 ADDRESS_OUT_OF_RANGE for an address
// above 0xFFFF without reset, the engine's code for a failed exchange).
int enterAppliMode(const Context& ctx, std::int32_t withReset, std::int32_t address);

// The engine's enterIspMode: 1, or 0 when it throws. Engines without the
// operation do nothing.
int enterIspMode(const Context& ctx, std::uint8_t node, std::int32_t value);

}  // namespace kv::ops
