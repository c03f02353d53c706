// Choosing the communication hardware by its code: the kind, the driver
// module to load, the message shown when it cannot be loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/hardware_kind.h"

namespace kv {

class CcommPort;

struct HardwareChoice {
  HardwareKind kind;
  const char* module;   // the name the driver search resolves
  const char* message;  // shown when the module cannot be loaded
};

// The row of a hardware code 1 to 11; nullopt for any other.
std::optional<HardwareChoice> hardwareFor(std::int32_t code);

// The protocol of a kind in a device's protocol list: the 9 characters from
// the first "RS232", the 10 from the first "USB" or the 6 from the first
// "CAN" (fewer where the list ends first). nullopt when the kind's word is
// missing.
std::optional<std::string> protocolFor(std::string_view protocolList, std::int32_t kind);

// Records the code, closes the port and unloads the module of the earlier
// choice, loads the new module and resolves its entry points. False with 13
// for an unknown code, or with 54 (after a message box) for a module that
// cannot be loaded or lacks an entry point of its kind. Leaves 54 in the
// register on success too.
bool selectDriver(CcommPort& port, std::int32_t code);

}  // namespace kv
