#include "usb_devices.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "host_files.h"
#include "numbers.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kDefaultVendor = 0x1209;
constexpr std::uint8_t kInterfaceDescriptor = 4;
constexpr std::uint8_t kApplicationClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 0x01;

std::string attribute(const fs::path& device, const char* name) {
  std::ifstream file(device / name);
  std::string value;
  std::getline(file, value);
  return value;
}

std::optional<unsigned> decimal(const std::string& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// An interface descriptor of the DFU class among the device's descriptors
// (the device descriptor, then each configuration's).
bool hasDfuInterface(const fs::path& device) {
  std::ifstream file(device / "descriptors", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at + 2 <= bytes.size();) {
    const auto length = static_cast<std::uint8_t>(bytes[at]);
    if (length < 2 || length > bytes.size() - at) break;
    if (static_cast<std::uint8_t>(bytes[at + 1]) == kInterfaceDescriptor && length >= 9 &&
        static_cast<std::uint8_t>(bytes[at + 5]) == kApplicationClass &&
        static_cast<std::uint8_t>(bytes[at + 6]) == kDfuSubclass) {
      return true;
    }
    at += length;
  }
  return false;
}

std::uint16_t vendorSetting() {
  const char* setting = std::getenv("KVISP_USB_VENDOR_ID");
  if (setting == nullptr || *setting == '\0') return kDefaultVendor;
  const auto value = hexNumber(setting);
  return value && *value <= 0xFFFF ? static_cast<std::uint16_t>(*value) : kDefaultVendor;
}

std::string ids(std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

std::string place(unsigned bus, unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u:%03u", bus, address);
  return text;
}

// KVISP_USB_DEVICE's "bus:address", both decimal ("001:004" or "1:4").
bool isAt(const std::string& where, const UsbDevice& d) {
  const auto colon = where.find(':');
  if (colon == std::string::npos) return false;
  return decimal(where.substr(0, colon)) == d.bus && decimal(where.substr(colon + 1)) == d.address;
}

// The installed part that has the device's product id, when the vendor id
// is the setting's.
std::string partWithIds(const UsbDevice& d, std::uint16_t vendor) {
  if (d.vendor != vendor) return {};
  for (const auto& name : partNames()) {
    const auto read = readPartFile(name);
    if (read.part && read.part->usbPid == d.product) return name;
  }
  return {};
}

// Why the device is, or is not, the one the open looks for.
std::string verdict(const UsbDevice& d, const PartFile& part, std::uint16_t vendor) {
  const std::string wanted = ids(vendor, part.usbPid.value_or(0));
  if (d.vendor != vendor || d.product != part.usbPid) {
    const std::string other = partWithIds(d, vendor);
    return "not " + part.name + "'s (" + wanted + ")" + (other.empty() ? "" : ": it is " + other + "'s");
  }
  if (!d.dfu) return part.name + "'s ids, but no DFU interface: is it in its boot loader?";
  if (const char* where = std::getenv("KVISP_USB_DEVICE"); where != nullptr && *where != '\0' && !isAt(where, d)) {
    return part.name + "'s, but KVISP_USB_DEVICE=" + std::string(where) + " leaves it out";
  }
  if (const char* serial = std::getenv("KVISP_USB_SERIAL");
      serial != nullptr && *serial != '\0' && d.serial != serial) {
    return part.name + "'s, but KVISP_USB_SERIAL=" + std::string(serial) + " leaves it out";
  }
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", d.bus, d.address);
  if (::access(node, R_OK | W_OK) != 0) {
    return part.name + "'s, but " + node +
           " is not yours to open: share/kvisp/udev/60-kvisp.rules lets a normal user reach it";
  }
  return part.name + "'s: is another program holding it?";
}

}  // namespace

std::vector<UsbDevice> attachedUsbDevices() {
  std::vector<UsbDevice> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
    // (interfaces are "1-2:1.0")
    if (entry.path().filename().string().find(':') != std::string::npos) continue;
    const auto vendor = hexNumber(attribute(entry.path(), "idVendor"));
    const auto product = hexNumber(attribute(entry.path(), "idProduct"));
    const auto bus = decimal(attribute(entry.path(), "busnum"));
    const auto address = decimal(attribute(entry.path(), "devnum"));
    if (!vendor || !product || !bus || !address || *vendor > 0xFFFF || *product > 0xFFFF) continue;
    devices.push_back({static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product), *bus, *address,
                       attribute(entry.path(), "serial"), hasDfuInterface(entry.path())});
  }
  return devices;
}

std::string usbDiagnosis(const PartFile& part) {
  const std::uint16_t vendor = vendorSetting();
  std::string text;
  for (const auto& d : attachedUsbDevices()) {
    const bool theIds = d.vendor == vendor && d.product == part.usbPid;
    if (!d.dfu && !theIds) continue;
    text += "\n  " + ids(d.vendor, d.product) + " on " + place(d.bus, d.address) +
            (d.serial.empty() ? "" : ", serial " + d.serial) + (d.dfu ? "" : " (no DFU interface)") + ": " +
            verdict(d, part, vendor);
  }
  const std::string looking = "the open looks for " + ids(vendor, part.usbPid.value_or(0)) + " (" + part.name +
                              "'s product id; the vendor id is KVISP_USB_VENDOR_ID, 1209 unless set)";
  if (text.empty()) return "no DFU device is attached; " + looking + ". Is it plugged in and in its boot loader?";
  return looking + "; the DFU devices attached:" + text;
}

}  // namespace kvisp
