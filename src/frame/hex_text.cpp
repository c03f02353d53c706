#include "frame/hex_text.h"

#include <array>
#include <cstdlib>

namespace kv {

namespace {

// The value of a digit of the base, or -1. Only bases 10 and 16 take the
// short path; strtol serves every other case.
int digitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base != 16) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string hexN(std::uint32_t value, int digits) {
  std::string text;
  appendHexN(text, value, digits);
  return text;
}

void detail::appendHexNGeneral(std::string& out, std::uint32_t value, int digits) {
  if (digits < 1 || digits > 16) return;
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
  const int width = needed > digits ? needed : digits;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(width), '0');
  for (int i = 0; i < needed; ++i)
    out[start + static_cast<std::size_t>(width - 1 - i)] = detail::kHexDigits[(value >> (4 * i)) & 0xFU];
}

std::string recordChecksum(std::string_view text) {
  if (text.find(':') != std::string_view::npos) text.remove_prefix(text.empty() ? 0 : 1);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    sum += static_cast<std::uint32_t>(strtolField(text.substr(i, 2), 16));
  }
  return hexN((0U - sum) & 0xFFU, 2);
}

long detail::strtolFieldGeneral(std::string_view field, int base) {
  // Fields of plain digits, the usual case by far, need no terminated copy.
  if ((base == 16 || base == 10) && !field.empty() && field.size() <= 8) {
    long value = 0;
    bool plain = true;
    for (const char c : field) {
      const int digit = digitValue(c, base);
      if (digit < 0) {
        plain = false;
        break;
      }
      value = value * base + digit;
    }
    if (plain) return value;
  }
  // strtol needs a terminated text; fields are short, so copy onto the stack.
  std::array<char, 32> small{};
  if (field.size() < small.size()) {
    field.copy(small.data(), field.size());
    return std::strtol(small.data(), nullptr, base);
  }
  const std::string copy(field);
  return std::strtol(copy.c_str(), nullptr, base);
}

}  // namespace kv
