// Reading and writing the special bytes by index, and the signature and fuse
// operations that reach the same configuration bytes. Each is the whole
// operation of its C function: 1 on success, 0 with the reason in the error
// register.
#pragma once

#include <cstdint>

#include "operations/context.h"

namespace kv::ops {

// Reads the byte into the engine's result and puts the host and the target
// back on the memory that was current; index 0 also computes the
// boot-loader size. 14 for an index outside 0 to 19; 27 WRONG_TARGET_REPLY
// when the reply held no value.
int readSpecialByte(const Context& ctx, std::int32_t index);

// Writes the low 8 bits of the value; puts the host (not the target) back on
// its memory. 0 without a code for a byte that cannot be written.
int writeSpecialByte(const Context& ctx, std::int32_t index, std::int32_t value);

}  // namespace kv::ops
