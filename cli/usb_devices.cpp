#include "usb_devices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "numbers.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

std::string attribute(const fs::path& device, const char* name) {
  std::ifstream file(device / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<unsigned> number(const std::string& text, bool hex) {
  if (text.empty()) return std::nullopt;
  if (hex) {
    const auto value = parseHexNumber(text);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<unsigned>(*value);
  }
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return std::nullopt;
  return static_cast<unsigned>(std::stoul(text));
}

}  // namespace

bool hasDfuInterface(std::span<const std::uint8_t> d) {
  constexpr std::uint8_t kInterface = 4;
  constexpr std::uint8_t kApplicationSpecific = 0xFE;
  constexpr std::uint8_t kDfu = 0x01;
  std::size_t at = 0;
  while (at + 2 <= d.size()) {
    const std::size_t length = d[at];
    if (length < 2 || at + length > d.size()) return false;
    if (d[at + 1] == kInterface && length >= 7 && d[at + 5] == kApplicationSpecific && d[at + 6] == kDfu) return true;
    at += length;
  }
  return false;
}

std::uint16_t dfuVendorId() {
  const char* text = std::getenv("KVISP_USB_VENDOR_ID");
  if (text != nullptr) {
    if (const auto value = parseHexNumber(text); value && *value <= 0xFFFF) return static_cast<std::uint16_t>(*value);
  }
  return 0x1209;
}

std::vector<UsbDevice> attachedUsbDevices() {
  std::vector<UsbDevice> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
    const fs::path& path = entry.path();
    // Interfaces ("1-2:1.0") and root hubs' own entries have no ids of a device.
    if (path.filename().string().find(':') != std::string::npos) continue;
    const auto bus = number(attribute(path, "busnum"), false);
    const auto address = number(attribute(path, "devnum"), false);
    const auto vendor = number(attribute(path, "idVendor"), true);
    const auto product = number(attribute(path, "idProduct"), true);
    if (!bus || !address || !vendor || !product) continue;
    UsbDevice d;
    d.bus = *bus;
    d.address = *address;
    d.vendor = static_cast<std::uint16_t>(*vendor);
    d.product = static_cast<std::uint16_t>(*product);
    d.serial = attribute(path, "serial");
    d.name = attribute(path, "product");
    const std::string descriptors = attribute(path, "descriptors");
    d.dfu = hasDfuInterface({reinterpret_cast<const std::uint8_t*>(descriptors.data()), descriptors.size()});
    devices.push_back(std::move(d));
  }
  std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return devices;
}

}  // namespace kvisp
