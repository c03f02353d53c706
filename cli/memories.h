// The memories a part may have, by the names its part file gives them, and
// the index the engine selects them by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvisp {

std::optional<int> memoryIndex(std::string_view name);

// "flash, eeprom, ...", for messages and --help.
std::string memoryNames();

}  // namespace kvisp
