// The operations on the host's image that report through the engine's result
// or program the target: the filled range, and the serial number.
#pragma once

#include <cstdint>

#include "operations/context.h"

namespace kv::ops {

// The lowest or highest filled offset as five hexadecimal digits in the
// engine's result; 58 for a Java failure, 8 without an engine.
int bufferAddrLo(const Context& ctx);
int bufferAddrHi(const Context& ctx);

// Writes the serial number's digits (image/serial_number.h) at the offset of
// the memory, which it selects and leaves selected, and programs them. 56 for
// a radix other than 10 and 16 and 57 for a negative number, before anything
// is selected or written; 2 when the bytes would pass the end of the buffer;
// 58 for a Java failure. A failed programming is left in the register and
// gives 0.
int serialize(const Context& ctx, std::int32_t memory, std::int32_t address, std::int64_t serialNumber,
              std::uint8_t radix, const char* format);

}  // namespace kv::ops
