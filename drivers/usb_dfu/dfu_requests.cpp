/*
 * Holds the parts of the DFU protocol that need no device: building and recognising setup packets,
 * decoding hexadecimal text, and reading the functional descriptor and the status record. It also
 * reads from the environment which device to use. Input that does not fit gives nullopt, except in
 * the environment's selection, which carries an invalid flag instead.
 */
#include "dfu_requests.h"

#include <charconv>
#include <cstdlib>

namespace kv::dfu {

namespace {

constexpr std::uint8_t kClassInterfaceOut = 0x21;  // host-to-device, class, interface
constexpr std::uint8_t kClassInterfaceIn = 0xA1;   // device-to-host, class, interface

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Both setupOf and requestOf take the direction from here, so a packet built by one is recognised
// by the other.
bool deviceToHost(Request request) {
  return request == Request::upload || request == Request::getStatus || request == Request::getState;
}

// The whole text must be a number from 0 to 255: "12" passes, while "", "256", "1x" and "-1" do
// not, as from_chars takes no sign for an unsigned value.
std::optional<std::uint8_t> decimalByte(std::string_view text) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

Setup setupOf(Request request, std::uint16_t value, std::uint16_t interface, std::uint16_t length) {
  return Setup{deviceToHost(request) ? kClassInterfaceIn : kClassInterfaceOut, static_cast<std::uint8_t>(request),
               value, interface, length};
}

std::optional<Request> requestOf(const Setup& setup) {
  if (setup.request > static_cast<std::uint8_t>(Request::abort)) return std::nullopt;
  const auto request = static_cast<Request>(setup.request);
  // A known request number with the wrong direction is refused, such as an upload marked 0x21.
  if (setup.requestType != (deviceToHost(request) ? kClassInterfaceIn : kClassInterfaceOut)) return std::nullopt;
  return request;
}

// "0aFF" gives the bytes 0x0A and 0xFF. Empty text gives an empty vector, which is not a failure.
std::optional<std::vector<std::uint8_t>> decodeFrame(std::string_view text, std::size_t maxBytes) {
  if (text.size() % 2 != 0 || text.size() / 2 > maxBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digitValue(text[i]);
    const int low = digitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::uint16_t> transferSizeOf(std::span<const std::uint8_t> extra) {
  // bLength, bDescriptorType, bmAttributes, wDetachTimeOut[2], wTransferSize[2], ...
  constexpr std::size_t kSizeEnd = 7;
  std::size_t at = 0;
  while (at + 2 <= extra.size()) {
    const std::size_t length = extra[at];
    // A length below 2 could stop the walk from advancing, and one past the end would lead to
    // reads outside the span.
    if (length < 2 || length > extra.size() - at) return std::nullopt;
    if (extra[at + 1] == kFunctionalDescriptorType && length >= kSizeEnd) {
      // Little-endian: bytes 0x00, 0x08 give 2048.
      return static_cast<std::uint16_t>(extra[at + 5] | (extra[at + 6] << 8));
    }
    at += length;
  }
  return std::nullopt;
}

// Bytes 1 to 3 are the poll time, low byte first: 0xF4, 0x01, 0x00 is 500 ms. A result of 0 still
// means busy; only nullopt ends the polling in getStatus.
std::optional<std::uint32_t> busyWaitMs(std::span<const std::uint8_t> record) {
  if (record.size() < 6) return std::nullopt;
  if (record[4] != kStateDownloadBusy && record[4] != kStateManifest) return std::nullopt;
  return static_cast<std::uint32_t>(record[1]) | (static_cast<std::uint32_t>(record[2]) << 8) |
         (static_cast<std::uint32_t>(record[3]) << 16);
}

// "1:12" is bus 1, address 12. The split is at the first colon, so "1:2:3" fails on "2:3".
std::optional<BusAddress> parseBusAddress(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto bus = decimalByte(text.substr(0, colon));
  const auto address = decimalByte(text.substr(colon + 1));
  if (!bus || !address) return std::nullopt;
  return BusAddress{*bus, *address};
}

Selection selectionFromEnvironment() {
  Selection selection;
  if (const char* where = std::getenv("KVISP_USB_DEVICE"); where != nullptr && *where != '\0') {
    selection.where = parseBusAddress(where);
    // A malformed address must not look like an absent one, which would allow a device at any
    // address.
    selection.invalid = !selection.where;
  }
  if (const char* serial = std::getenv("KVISP_USB_SERIAL")) selection.serial = serial;
  return selection;
}

}  // namespace kv::dfu
