/*
 * Turns the environment setting into a number, keeping a malformed setting (nullopt) distinct from
 * an absent or empty one (the default).
 */
#include "comm/usb_vendor.h"

#include <cstdlib>

namespace kv {

std::optional<std::int32_t> parseUsbVendorId(std::string_view text) {
  // A bare "0x" is too short to lose its prefix, so its 'x' is then refused as a digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::int32_t id = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // "0x1209" builds up as 1, 18, 288, 4617.
    id = id * 16 + digit;
  }
  return id;
}

std::optional<std::int32_t> usbVendorId() {
  const char* setting = std::getenv("KVISP_USB_VENDOR_ID");
  if (setting == nullptr || *setting == '\0') return kDefaultUsbVendorId;
  return parseUsbVendorId(setting);
}

}  // namespace kv
