/*
 * Turns raw replies into codes, text or views of the buffer, testing both the reported count and
 * the real size of the span before a reply's bytes are used. firstMismatch then compares a block
 * with the image, and its `from` lets a caller go on past an index already found.
 */
#include "protocol/usb/usb_replies.h"

#include <algorithm>

#include "frame/hex_text.h"
#include "protocol/usb/usb_layout.h"

namespace kv::usb {

STATUS judgeStatus(std::int32_t received, std::span<const std::uint8_t> record) {
  if (received != kStatusRecordSize || record.size() < static_cast<std::size_t>(kStatusRecordSize)) {
    return CANNOT_READ_USB;
  }
  switch (record[0]) {
    case kErrWrite:
      return DEVICE_PROTECTED_1;
    case kErrFile:
      return DEVICE_PROTECTED_2;
    case kErrCheckErased:
      return BLANK_CHECK_FAIL;
    default:
      return PASS;
  }
}

std::optional<std::string> blankFailureAddress(std::uint32_t page, std::span<const std::uint8_t> uploaded,
                                               std::int32_t received) {
  if (received < kBlankAddressBytes || uploaded.size() < static_cast<std::size_t>(kBlankAddressBytes)) {
    return std::nullopt;
  }
  // Page 2 with the bytes 0x01 and 0x80 gives 20180.
  std::string text = hexN(page, 1);
  appendHexN(text, uploaded[0], 2);
  appendHexN(text, uploaded[1], 2);
  return text;
}

std::optional<std::span<const std::uint8_t>> uploadedBlock(std::span<const std::uint8_t> buffer, std::int32_t received,
                                                           std::uint32_t count) {
  // The negative test comes first: cast to unsigned, -1 would be 4294967295 and pass as enough. A
  // count above the one asked for is accepted and the surplus left out.
  if (received < 0 || static_cast<std::uint32_t>(received) < count || count > buffer.size()) return std::nullopt;
  return buffer.first(count);
}

std::optional<std::size_t> firstMismatch(std::span<const std::uint8_t> received, std::span<const std::int32_t> expected,
                                         std::size_t from) {
  const std::size_t end = std::min(received.size(), expected.size());
  for (std::size_t i = from; i < end; ++i) {
    // Compared as int, so an expected -1 differs from a received 0xFF.
    if (received[i] != expected[i]) return i;
  }
  return std::nullopt;
}

}  // namespace kv::usb
