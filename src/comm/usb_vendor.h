// The USB vendor id the C interface opens devices with: a setting of the
// library, the environment variable KVISP_USB_VENDOR_ID (hexadecimal, with or
// without "0x"), else kDefaultUsbVendorId.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv {

inline constexpr std::int32_t kDefaultUsbVendorId = 0x1209;

// The id of a setting text: one to four hexadecimal digits, optionally after
// "0x" or "0X"; nullopt for anything else.
std::optional<std::int32_t> parseUsbVendorId(std::string_view text);

// The setting in force (unset or empty: the default); nullopt when
// KVISP_USB_VENDOR_ID holds something that is no id.
std::optional<std::int32_t> usbVendorId();

}  // namespace kv
