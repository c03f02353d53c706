// A serial number as the bytes written into the image: its digits in radix
// 10 or 16, most significant first, in one of three forms. Pure functions of
// plain values.
//
//   NUMBER  two digits a byte, read as hexadecimal (packed BCD for radix 10:
//           1234 is 12 34, 123 is 01 23)
//   ASCII   one byte a digit, the digit's character code (1234 is 31 32 33 34)
//   other   two bytes a digit, the character code and 0 (UTF-16 LE)
//
// The digits are split into groups, most significant first: the first holds
// one digit when their count is odd, two when it is even; every later group
// holds two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::image {

enum class SerialFormat { number, ascii, wide };

// The format named by the text, in any case: "NUMBER", "ASCII", else wide.
SerialFormat serialFormat(std::string_view text);

// Digits of the value in the radix (2 to 36); 1 for values below the radix, 0
// included.
int serialDigitCount(std::uint64_t value, unsigned radix);

// Bytes the form takes for n digits.
std::size_t serialByteCount(int digits, SerialFormat format);

// The values of the digit groups, most significant first.
std::vector<std::uint64_t> serialDigitGroups(std::uint64_t value, unsigned radix);

// The text of a group: its digits in upper case, with a "0" in front of a
// one-digit group that is not the first.
std::string serialGroupText(std::uint64_t group, unsigned radix, bool first);

// The group text's bytes in the form, appended to `out`.
void appendSerialGroupBytes(std::string_view text, SerialFormat format, std::vector<std::uint8_t>& out);

struct SerialBytes {
  std::int32_t code = 0;  // PASS, or why there are no bytes
  std::vector<std::uint8_t> bytes;
};

// The bytes of a serial number: 56 BAD_SERIALIZATION_ARGUMENTS for a radix
// other than 10 and 16, 57 SERIAL_NOT_64_BIT for a negative value (2^63 or
// more when the caller meant it unsigned).
SerialBytes serialBytes(std::int64_t serialNumber, unsigned radix, SerialFormat format);

}  // namespace kv::image
