// Numbers as the command line writes addresses and values: hexadecimal, bare
// or after 0x (2000, 0x2000 and 0X2000 alike).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvisp {

std::optional<std::uint64_t> parseHexNumber(std::string_view text);

// Up to eight hexadecimal digits, for the operations' addresses and values;
// nullopt for anything else.
std::optional<std::uint32_t> hexNumber(std::string_view text);

// "0x1A0", as kvisp prints addresses (at least `digits` digits).
std::string hexText(std::uint64_t value, int digits = 1);

}  // namespace kvisp
