/*
 * Turns a non-negative serial number into bytes in one of three encodings. serialBytes splits the
 * value into groups of two digits, most significant first, spells each group as text and appends
 * that text's bytes, so the order of the groups is the order of the bytes.
 */
#include "image/serial_number.h"

#include <algorithm>
#include <cctype>

#include "frame/hex_text.h"
#include "frame/status.h"

namespace kv::image {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::uint64_t power(unsigned radix, int exponent) {
  std::uint64_t p = 1;
  for (int i = 0; i < exponent; ++i) p *= radix;
  return p;
}

}  // namespace

SerialFormat serialFormat(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "NUMBER") return SerialFormat::number;
  if (upper == "ASCII") return SerialFormat::ascii;
  return SerialFormat::wide;
}

int serialDigitCount(std::uint64_t value, unsigned radix) {
  int n = 1;
  for (; value >= radix; value /= radix) ++n;
  return n;
}

std::size_t serialByteCount(int digits, SerialFormat format) {
  const auto n = static_cast<std::size_t>(digits);
  switch (format) {
    case SerialFormat::number:
      // Two digits share a byte and an odd count rounds up: 5 digits take 3 bytes.
      return (n + 1) / 2;
    case SerialFormat::ascii:
      return n;
    case SerialFormat::wide:
      return 2 * n;
  }
  return 0;
}

std::vector<std::uint64_t> serialDigitGroups(std::uint64_t value, unsigned radix) {
  int following = serialDigitCount(value, radix);
  std::vector<std::uint64_t> groups;
  // This gives the exponent of the first group: an odd digit count leaves one digit there, an even
  // count two. In radix 10, 12345 starts at 4 and gives 1, 23, 45; 1234 starts at 2 and gives 12,
  // 34.
  following -= following % 2 == 1 ? 1 : 2;
  for (; following >= 0; following -= 2) {
    const std::uint64_t p = power(radix, following);
    const std::uint64_t group = value / p;
    groups.push_back(group);
    value -= group * p;
  }
  return groups;
}

std::string serialGroupText(std::uint64_t group, unsigned radix, bool first) {
  std::string text;
  for (; group >= radix; group /= radix) text.insert(text.begin(), kDigits[group % radix]);
  text.insert(text.begin(), kDigits[group]);
  // A later group needs back the leading zero that division drops: 105 splits into 1 and 5, and
  // must read 1, 05 rather than 15.
  if (text.size() == 1 && !first) text.insert(text.begin(), '0');
  return text;
}

void appendSerialGroupBytes(std::string_view text, SerialFormat format, std::vector<std::uint8_t>& out) {
  switch (format) {
    case SerialFormat::number: {
      const std::string pair = text.size() == 1 ? "0" + std::string(text) : std::string(text);
      // The digits are read as base 16 whatever the radix, so decimal 45 becomes the byte 0x45.
      out.push_back(static_cast<std::uint8_t>(strtolField(pair, 16)));
      return;
    }
    case SerialFormat::ascii:
      for (const char d : text) out.push_back(static_cast<std::uint8_t>(d));
      return;
    case SerialFormat::wide:
      for (const char d : text) {
        out.push_back(static_cast<std::uint8_t>(d));
        // The zero follows the character, so each pair is a 16-bit unit with its low byte first.
        out.push_back(0);
      }
      return;
  }
}

SerialBytes serialBytes(std::int64_t serialNumber, unsigned radix, SerialFormat format) {
  if (radix != 10 && radix != 16) return {BAD_SERIALIZATION_ARGUMENTS, {}};
  if (serialNumber < 0) return {SERIAL_NOT_64_BIT, {}};
  const auto value = static_cast<std::uint64_t>(serialNumber);
  SerialBytes result;
  bool first = true;
  for (const std::uint64_t group : serialDigitGroups(value, radix)) {
    appendSerialGroupBytes(serialGroupText(group, radix, first), format, result.bytes);
    first = false;
  }
  return result;
}

}  // namespace kv::image
