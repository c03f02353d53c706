// Numbers as the command line writes addresses: hexadecimal, with or without
// "0x".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvisp {

std::optional<std::uint64_t> parseHexNumber(std::string_view text);

// "0x1A0", as kvisp prints addresses.
std::string hexText(std::uint64_t value);

}  // namespace kvisp
