// Raising a failure: store the code in the register, then throw the same code.
#pragma once

#include <cstdint>

#include "frame/status.h"

namespace kv {

// Stores the code when the register exists (before init there is none).
void setError(std::int32_t code);

// setError, then throw the code as STATUS.
[[noreturn]] void raise(STATUS code);

// setError, then throw the code as a plain int (the CAN engines' frame
// exchange and the port's hardware-kind check).
[[noreturn]] void raiseInt(std::int32_t code);

// The current code, or PASS without a register.
std::int32_t lastError();

}  // namespace kv
