/*
 * Builds frame log lines from a running number, an arrow for the direction and the content. CAN
 * records and USB bytes are turned into hexadecimal first, then share the path of received serial
 * text.
 */
#include "comm/frame_log.h"

#include <algorithm>

#include "frame/hex_text.h"

namespace kv {

namespace {

std::string numbered(std::uint32_t n, std::string_view arrow, std::string_view text) {
  std::string line = std::to_string(n);
  line.append(arrow).append(text).push_back('\n');
  return line;
}

}  // namespace

std::string sentLine(std::uint32_t n, std::string_view frame) { return numbered(n, " >> ", frame); }

std::string receivedLine(std::uint32_t n, std::string_view text) { return numbered(n, " << ", text); }

std::string canLine(std::uint32_t n, const CanMessage& message) {
  std::string text = hexN(message.id, 3) + " " + hexN(message.length, 2) + " ";
  // The length byte comes from the driver, so the copy is bounded by the array: a length of 12 is
  // printed as 0C but followed by 8 bytes.
  const std::size_t count = std::min<std::size_t>(message.length, sizeof message.data);
  for (std::size_t i = 0; i < count; ++i) text += hexN(message.data[i], 2);
  return receivedLine(n, text);
}

std::string usbLine(std::uint32_t n, std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const auto byte : bytes) text += hexN(byte, 2);
  return receivedLine(n, text);
}

}  // namespace kv
