/*
 * Judges one received frame at a time and turns its data into result text, keeping no state
 * between calls. The length field is limited or tested before it decides how much data is used.
 */
#include "protocol/can/can_replies.h"

#include <algorithm>

#include "frame/hex_text.h"
#include "protocol/can/can_layout.h"

namespace kv::can {

STATUS checkReplyId(const CanMessage& reply, std::string_view commandId) {
  const bool commandEndsIn6 = !commandId.empty() && commandId.back() == '6';
  // Tested first, because such a reply would also fail the comparison below and be reported as
  // CAN_ID_INVALID. A command "046" answered by 0x046 passes both.
  if ((reply.id & 0xFU) == kProtectedIdBits && !commandEndsIn6) return DEVICE_PROTECTED_3;
  if (hexN(reply.id, static_cast<int>(kIdDigits)) != commandId) return CAN_ID_INVALID;
  return PASS;
}

std::span<const std::uint8_t> replyData(const CanMessage& reply) {
  return std::span(reply.data).first(std::min<std::size_t>(reply.length, kMaxDataBytes));
}

std::string replyText(const CanMessage& reply) {
  const auto data = replyData(reply);
  if (data.empty()) return "pass";
  std::string text;
  for (const std::uint8_t byte : data) appendHexN(text, byte, 2);
  return text;
}

// The min keeps the start inside a short result, where substr would throw. "0100" gives "00",
// "pass" gives "ss".
bool nodeClosed(std::string_view result) { return result.substr(std::min<std::size_t>(2, result.size()), 2) == "00"; }

std::optional<std::string> blankCheckFailure(const CanMessage& reply, std::uint32_t page) {
  if (reply.length != 2) return std::nullopt;
  return hexN(page, 1) + hexN(reply.data[0], 2) + hexN(reply.data[1], 2);
}

bool fitsRead(const CanMessage& reply, std::uint32_t remaining) {
  return reply.length != 0 && reply.length <= kMaxDataBytes && reply.length <= remaining;
}

}  // namespace kv::can
