/*
 * Turns hexadecimal text into integers and back; the 32-bit parser is the 64-bit one with a range
 * check on top.
 */
#include "numbers.h"

#include <array>
#include <cstdio>

namespace kvisp {

std::string hexText(std::uint64_t value, int digits) {
  std::array<char, 24> text{};
  // The width covers only the digits after 0x, so 0x1A0 with digits 8 gives 0x000001A0.
  std::snprintf(text.data(), text.size(), "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text.data();
}

std::optional<std::uint64_t> parseHexNumber(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // Sixteen hex digits fill 64 bits exactly, so the loop cannot overflow. Leading zeros count
  // towards the limit.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<std::uint32_t> hexNumber(std::string_view text) {
  const auto value = parseHexNumber(text);
  if (!value || *value > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace kvisp
