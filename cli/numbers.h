// The one way kvisp reads the numbers of its operations: hexadecimal, bare or
// after 0x (2000, 0x2000 and 0X2000 alike), for addresses and byte values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvisp {

// Up to eight hexadecimal digits; nullopt for anything else.
std::optional<std::uint32_t> hexNumber(std::string_view text);

// "0x2000" (at least `digits` digits).
std::string hexText(std::uint32_t value, int digits = 1);

}  // namespace kvisp
