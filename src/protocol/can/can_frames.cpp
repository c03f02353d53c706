/*
 * Builds frame text from a command template and plain numbers. Builders that write at fixed
 * positions can fail on a short template and return an optional; those that append to its end work
 * with a template of any length.
 */
#include "protocol/can/can_frames.h"

#include "frame/hex_text.h"
#include "protocol/can/can_layout.h"
#include "protocol/frame_fields.h"

namespace kv::can {

std::string commandId(std::string_view frame) { return std::string(frame.substr(0, kIdDigits)); }

std::optional<std::string> selectNodeFrame(std::string_view tmpl, std::uint8_t node) {
  return withFields(tmpl, {{kNodePos, hexN(node, 2)}});
}

std::string programStartFrame(std::string_view tmpl, std::string_view memoryCode, std::uint32_t low,
                              std::uint32_t high) {
  std::string frame(tmpl);
  frame += memoryCode;
  appendHexN(frame, low, 4);
  appendHexN(frame, high, 4);
  return frame;
}

std::string dataFrame(std::string_view tmpl, std::span<const std::int32_t> bytes) {
  std::string frame(tmpl);
  frame.reserve(frame.size() + 2 + 2 * bytes.size());
  appendHexN(frame, static_cast<std::uint32_t>(bytes.size()), 2);
  // The mask keeps a negative or oversized element to two digits: -1 is sent as 0xFF.
  for (const std::int32_t value : bytes) appendHexN(frame, static_cast<std::uint32_t>(value) & 0xFFU, 2);
  return frame;
}

std::optional<std::string> rangeFrame(std::string_view tmpl, std::uint32_t low, std::uint32_t high,
                                      std::string_view memoryCode) {
  // Low fills data bytes 1 and 2 and high bytes 3 and 4, high half first: 0x0120 is written as
  // "0120".
  auto frame = withFields(tmpl, {{kLowPos, hexN(low, 4)}, {kHighPos, hexN(high, 4)}});
  if (!frame || memoryCode.empty()) return frame;
  return withFields(*frame, {{kMemoryCodePos, std::string(memoryCode)}});
}

std::string pageFrame(std::string_view tmpl, std::uint32_t page) {
  std::string frame(tmpl);
  appendHexN(frame, page, 2);
  return frame;
}

}  // namespace kv::can
