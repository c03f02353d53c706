/*
 * Builds each frame by appending hexadecimal text to a command template, with rangeFrame as the
 * shared step that adds the two addresses for reads, blank checks and programming. Fields inside a
 * template go through withFields, and its nullopt is passed on before anything is appended.
 */
#include "protocol/usb/usb_frames.h"

#include "frame/hex_text.h"
#include "protocol/frame_fields.h"

namespace kv::usb {

std::string rangeFrame(std::string_view tmpl, std::uint32_t low, std::uint32_t high) {
  std::string frame(tmpl);
  appendHexN(frame, low, 4);
  appendHexN(frame, high, 4);
  return frame;
}

std::optional<std::string> readFrame(std::string_view tmpl, std::string_view memoryCode, std::uint32_t low,
                                     std::uint32_t high) {
  const auto coded = withFields(tmpl, {{kReadMemoryCodePos, std::string(memoryCode)}});
  if (!coded) return std::nullopt;
  return rangeFrame(*coded, low, high);
}

std::optional<std::string> pageFrame(std::string_view tmpl, std::uint32_t page, int digits) {
  return withFields(tmpl, {{kPagePos, hexN(page, digits)}});
}

std::string programFrame(std::string_view header, std::uint32_t low, std::uint32_t high,
                         std::span<const std::int32_t> bytes, const ProgramLayout& layout) {
  // Counted in bytes, not digits: low = 0x0045 with 32-byte packets gives 5, hence ten zero digits
  // before the data.
  const std::size_t padding = low % layout.packetSize;
  std::string frame;
  frame.reserve(header.size() + 8 + layout.headerZeroDigits + 2 * (padding + bytes.size()) + layout.suffixDigits);
  frame = rangeFrame(header, low, high);
  frame.append(layout.headerZeroDigits, '0');
  frame.append(2 * padding, '0');
  // The mask drops the sign bits, so -1 goes out as FF.
  for (const std::int32_t byte : bytes) appendHexN(frame, static_cast<std::uint32_t>(byte) & 0xFFU, 2);
  frame.append(layout.suffixDigits, '0');
  return frame;
}

std::string startFrame(std::string_view command) { return std::string(command) + "0000"; }

}  // namespace kv::usb
