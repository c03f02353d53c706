// The lines of the frame log: one per frame sent or received, numbered by the
// session's running counter, hexadecimal in upper case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "comm/driver_entry_points.h"

namespace kv {

// n " >> " frame
std::string sentLine(std::uint32_t n, std::string_view frame);
// n " << " text
std::string receivedLine(std::uint32_t n, std::string_view text);
// n " << " id (3 digits) " " length (2 digits) " " the data bytes (2 digits
// each, no separator); never more than the record's 8 bytes.
std::string canLine(std::uint32_t n, const CanMessage& message);
// n " << " then each byte as 2 digits.
std::string usbLine(std::uint32_t n, std::span<const std::uint8_t> bytes);

}  // namespace kv
