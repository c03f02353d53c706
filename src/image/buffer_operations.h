// The operations on the host's current memory buffer that need no target:
// filling a range, randomising, reporting the filled range. Each is the whole
// operation of its C function: 1 on success, 0 with the reason in the error
// register; 0 without a virtual machine or a thread environment.
#pragma once

#include <cstdint>

namespace kv::image {

// Sets offsets low to high (inclusive) to the value text read as hexadecimal
// (as strtoul reads it, no range check). 2 ADDRESS_OUT_OF_RANGE for a range
// outside the buffer or a Java failure; nothing is written then.
int fillBufferAddrRange(std::uint32_t low, std::uint32_t high, const char* value);

// The host fills the current buffer with random bytes; 9
// CANNOT_EXECUTE_COMMAND for a Java failure.
int randomizeBuffer();

// The lowest or highest filled offset as five hexadecimal digits in the
// engine's result; 58 for a Java failure, 8 without an engine.
int bufferAddrLo();
int bufferAddrHi();

// Writes the serial number's digits (serial_number.h) at the offset of the
// memory, which it selects and leaves selected, and programs them. 56 for a
// radix other than 10 and 16 and 57 for a negative number, before anything
// is selected or written; 2 when the bytes would pass the end of the buffer;
// 58 for a Java failure. A failed programming is left in the register and
// still gives 1.
int serialize(std::int32_t memory, std::int32_t address, std::int64_t serialNumber, std::uint8_t radix,
              const char* format);

}  // namespace kv::image
