// The text helpers every frame builder and file format shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The value in upper-case hexadecimal, zero-padded to `digits` (1 to 16)
// digits; a value that needs more keeps them all. hexN(v, 1) is plain "%X".
// Empty for a width outside 1 to 16.
std::string hexN(std::uint32_t value, int digits);

// hexN appended to `out`, for builders that fill one line buffer again and again.
inline void appendHexN(std::string& out, std::uint32_t value, int digits);

// The Intel HEX record checksum of a text of hexadecimal digit pairs, as two
// upper-case digits: the pairs start at the second character when the text
// holds a ':' anywhere, else at the first; the last pair may be a single
// character; the result is (0 - sum of the bytes) mod 256.
std::string recordChecksum(std::string_view text);

// A fixed-width field converted exactly as the C library's strtol does it
// (leading blanks, a sign and, for base 16, a "0x" are taken; conversion stops
// at the first character that is not a digit; no digits reads as 0).
inline long strtolField(std::string_view field, int base);

// Two-digit fields, a byte each, are what every record is made of: they take
// a short path here, everything else the general one.
namespace detail {

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The value of each character as a hexadecimal digit; 0xFF for a non-digit.
inline constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (std::uint8_t i = 0; i < 16; ++i) values[static_cast<unsigned char>(kHexDigits[i])] = i;
  for (std::uint8_t i = 10; i < 16; ++i) values[static_cast<unsigned char>('a' + i - 10)] = i;
  return values;
}();

void appendHexNGeneral(std::string& out, std::uint32_t value, int digits);
long strtolFieldGeneral(std::string_view field, int base);

}  // namespace detail

inline void appendHexN(std::string& out, std::uint32_t value, int digits) {
  if (digits == 2 && value <= 0xFF) {
    out.push_back(detail::kHexDigits[value >> 4]);
    out.push_back(detail::kHexDigits[value & 0xFU]);
    return;
  }
  detail::appendHexNGeneral(out, value, digits);
}

inline long strtolField(std::string_view field, int base) {
  if (base == 16 && field.size() == 2) {
    const unsigned high = detail::kHexValue[static_cast<unsigned char>(field[0])];
    const unsigned low = detail::kHexValue[static_cast<unsigned char>(field[1])];
    if ((high | low) < 16) return static_cast<long>(high) * 16 + static_cast<long>(low);
  }
  return detail::strtolFieldGeneral(field, base);
}

}  // namespace kv
