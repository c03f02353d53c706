// The four identification bytes of the target.
#pragma once

#include "operations/context.h"

namespace kv::ops {

// Reads the manufacturer, family, name and revision, each after selecting
// its memory when the protocol names one, and leaves them in the engine's
// result as read, each followed by a blank. 1 when all four were read; 0
// with the failing read's code, the result then keeping the last read.
int readSignatureBytes(const Context& ctx);

}  // namespace kv::ops
