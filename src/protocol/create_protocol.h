// The protocol engine of a protocol name.
#pragma once

#include <string_view>

namespace kv {

// Deletes the session's engine, then creates the one of the name (exact and
// case-sensitive). An unknown name shows the message box "Unknown protocol
// found in Java2c_createProtocol" and leaves the session without an engine.
void createProtocol(std::string_view name);

}  // namespace kv
