/*
 * Converts between numbers and hexadecimal text for record lines, with recordChecksum summing
 * digit pairs through strtolField and printing the result through hexN.
 */
#include "image/hex_text.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kv {

std::string hexN(std::uint32_t value, int digits) {
  if (digits < 1 || digits > 16) return {};
  std::array<char, 24> text{};
  const int n = std::snprintf(text.data(), text.size(), "%0*X", digits, static_cast<unsigned>(value));
  return {text.data(), static_cast<std::size_t>(n)};
}

std::string recordChecksum(std::string_view text) {
  if (text.find(':') != std::string_view::npos) text.remove_prefix(text.empty() ? 0 : 1);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    sum += static_cast<std::uint32_t>(strtolField(text.substr(i, 2), 16));
  }
  // Unsigned negation wraps, so the low byte is the two's complement of the sum: 00000001 sums to
  // 1 and gives FF.
  return hexN((0U - sum) & 0xFFU, 2);
}

long strtolField(std::string_view field, int base) {
  // strtol needs a terminated text; fields are short, so copy onto the stack.
  std::array<char, 32> small{};
  // Strictly shorter, so at least one zero byte of the array remains as the terminator.
  if (field.size() < small.size()) {
    field.copy(small.data(), field.size());
    return std::strtol(small.data(), nullptr, base);
  }
  const std::string copy(field);
  return std::strtol(copy.c_str(), nullptr, base);
}

}  // namespace kv
