// The operations on the host's current memory buffer that need neither a
// target nor an engine: filling a range and randomising. Each is the whole
// operation of its C function: 1 on success, 0 with the reason in the error
// register; 0 without a virtual machine or a thread environment.
#pragma once

#include <cstdint>

#include "image/image_files.h"

namespace kv::image {

// Sets offsets low to high (inclusive) to the value text read as hexadecimal
// (as strtoul reads it, no range check). 2 ADDRESS_OUT_OF_RANGE for a range
// outside the buffer or a Java failure; nothing is written then.
int fillBufferAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* value);

// The host fills the current buffer with random bytes; 9
// CANNOT_EXECUTE_COMMAND for a Java failure.
int randomizeBuffer(const Context& ctx);

}  // namespace kv::image
