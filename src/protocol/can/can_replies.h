// Reply checks of the CAN families: pure functions of a received frame.
// Frames come from the bus: nothing here reads past the record's eight data
// bytes, whatever its length field says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comm/driver_entry_points.h"
#include "frame/status.h"

namespace kv::can {

// The fault a reply reports against the identifier of the frame it answers:
// 21 DEVICE_PROTECTED_3 when the low four bits of its identifier are 6 and
// the command's identifier does not end in "6"; 30 CAN_ID_INVALID when its
// identifier as three digits differs from the command's; PASS otherwise.
STATUS checkReplyId(const CanMessage& reply, std::string_view commandId);

// The data bytes of a reply: `length` of them, never more than eight.
std::span<const std::uint8_t> replyData(const CanMessage& reply);

// The result text of a reply: hex2 of each data byte, "pass" without data.
std::string replyText(const CanMessage& reply);

// A node selection's result names a closed node when its characters 2 and 3
// (the reply's second data byte) are "00".
bool nodeClosed(std::string_view result);

// nullopt for a blank range. A reply of exactly two data bytes names the
// first non-blank address: hex1(page) followed by hex2 of each byte.
std::optional<std::string> blankCheckFailure(const CanMessage& reply, std::uint32_t page);

// A read reply belongs to the read only when its data bytes fit in what the
// read still expects (and in a frame): a longer one would store past the
// range the caller asked for. One without data brings the read no further,
// and a stream of them would keep it waiting for ever.
bool fitsRead(const CanMessage& reply, std::uint32_t remaining);

}  // namespace kv::can
