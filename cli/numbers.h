// Numbers as the command line writes addresses: hexadecimal, with or without
// "0x".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvisp {

std::optional<std::uint64_t> parseHexNumber(std::string_view text);

}  // namespace kvisp
