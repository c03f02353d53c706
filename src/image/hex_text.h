// The text helpers every frame builder and file format shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The value in upper-case hexadecimal, zero-padded to `digits` (1 to 16)
// digits; a value that needs more keeps them all. hexN(v, 1) is plain "%X".
// Empty for a width outside 1 to 16.
std::string hexN(std::uint32_t value, int digits);

// hexN appended to `out`, for builders that fill one line buffer again and again.
void appendHexN(std::string& out, std::uint32_t value, int digits);

// The Intel HEX record checksum of a text of hexadecimal digit pairs, as two
// upper-case digits: the pairs start at the second character when the text
// holds a ':' anywhere, else at the first; the last pair may be a single
// character; the result is (0 - sum of the bytes) mod 256.
std::string recordChecksum(std::string_view text);

// A fixed-width field converted exactly as the C library's strtol does it
// (leading blanks, a sign and, for base 16, a "0x" are taken; conversion stops
// at the first character that is not a digit; no digits reads as 0).
long strtolField(std::string_view field, int base);

}  // namespace kv
