// Raising a failure: store the code in the register, then throw the same code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/status.h"

namespace kv {

// Stores the code when the register exists (before init there is none).
void setError(std::int32_t code);

// The reason behind the code just stored, where the caller knows more than
// the code says: the path and the system's reason for a file or port that
// will not open, the file and line of a HEX error, the address of a byte out
// of range. The next setError drops it, so call it after setError (or use the
// two-argument forms below). Debug mode logs it as "Error <code>: <detail>".
void setErrorDetail(std::string detail);

// setError, then setErrorDetail.
void setError(std::int32_t code, std::string detail);

// The detail of the current code; empty without a register or a detail.
std::string lastErrorDetail();

// "<what>: <the system's text for errnoValue>", the usual form of a detail
// for a file or device that the system refused.
std::string systemReason(std::string_view what, int errnoValue);

// setError, then throw the code as STATUS.
[[noreturn]] void raise(STATUS code);
// The same with a detail.
[[noreturn]] void raise(STATUS code, std::string detail);

// setError, then throw the code as a plain int (the CAN engines' frame
// exchange and the port's hardware-kind check).
[[noreturn]] void raiseInt(std::int32_t code);

// The current code, or PASS without a register.
std::int32_t lastError();

}  // namespace kv
