// Frame builders of the USB DFU families: pure functions of the command
// templates and plain values. A frame is one download, written as upper-case
// hexadecimal digit pairs. A template too short for its field gives nullopt
// (the command-table entry is unusable).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/usb/usb_layout.h"

namespace kv::usb {

// The template followed by hex4(low) and hex4(high): blank checks, and the
// read of USB_DFU_02.
std::string rangeFrame(std::string_view tmpl, std::uint32_t low, std::uint32_t high);

// "read_memory" with the memory code written over its second byte, then the
// range.
std::optional<std::string> readFrame(std::string_view tmpl, std::string_view memoryCode, std::uint32_t low,
                                     std::uint32_t high);

// "select_memory_page" with hexN(page, digits) written from its fourth byte
// on; the text keeps its length.
std::optional<std::string> pageFrame(std::string_view tmpl, std::uint32_t page, int digits);

// header (the command texts) + hex4(low) + hex4(high) + the layout's zeros +
// "00" for each of (low mod packetSize) + hex2 of each byte + the suffix.
// Each element holds one byte value; only its low eight bits are sent.
std::string programFrame(std::string_view header, std::uint32_t low, std::uint32_t high,
                         std::span<const std::int32_t> bytes, const ProgramLayout& layout);

// The start command: the caller's text followed by "0000".
std::string startFrame(std::string_view command);

}  // namespace kv::usb
