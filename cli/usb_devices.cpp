/*
 * Explains why a USB open found no device for a part. attachedUsbDevices turns the attribute files
 * of each sysfs entry into a UsbDevice, usbDiagnosis keeps the entries that have a DFU interface
 * or the part's ids, and verdict gives the reason for each one kept. The checks also depend on the
 * KVISP_USB_* environment variables. Nothing is kept here between calls, so each diagnosis lists
 * the devices afresh.
 */
#include "usb_devices.h"

#include <unistd.h>

#include <algorithm>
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

// A file that cannot be opened gives an empty string, so callers see a missing attribute as empty
// text and not as an error.
std::string attribute(const fs::path& device, const char* name) {
  std::ifstream file(device / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Missing and malformed text both give nullopt. Hexadecimal values are ids and must fit 16 bits;
// decimal text may have at most six digits, which keeps stoul from overflowing and throwing.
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

std::string ids(std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

// number() lets at most six digits through for each half, so the longest text, 13 characters, fits
// the buffer.
std::string place(unsigned bus, unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u:%03u", bus, address);
  return text;
}

// KVISP_USB_DEVICE's "bus:address", both decimal ("001:004" or "1:4").
bool isAt(const std::string& where, const UsbDevice& d) {
  const auto colon = where.find(':');
  if (colon == std::string::npos) return false;
  // An unreadable half is nullopt, which equals no number, so a malformed setting matches no
  // device.
  return number(where.substr(0, colon), false) == d.bus && number(where.substr(colon + 1), false) == d.address;
}

// The installed part that has the device's product id, when the vendor id
// is the setting's.
std::string partWithIds(const UsbDevice& d, std::uint16_t vendor) {
  if (d.vendor != vendor) return {};
  for (const auto& name : partNames()) {
    std::string why;
    const auto part = readPartFile(name, why);
    // A part file that cannot be read is passed over and its reason dropped. A usbPid of 0 matches
    // nothing, not even a device that reports product 0. The first match in the order of
    // partNames() wins.
    if (part && part->usbPid != 0 && part->usbPid == d.product) return name;
  }
  return {};
}

// Why the device is, or is not, the one the open looks for.
std::string verdict(const UsbDevice& d, const PartFile& part, std::uint16_t vendor) {
  // The checks run from ids to interface, settings and permissions, and each message relies on the
  // earlier checks having passed; changing the order would make the texts untrue.
  const std::string wanted = ids(vendor, part.usbPid);
  if (d.vendor != vendor || d.product != part.usbPid) {
    const std::string other = partWithIds(d, vendor);
    return "not " + part.name + "'s (" + wanted + ")" + (other.empty() ? "" : ": it is " + other + "'s");
  }
  if (!d.dfu) return part.name + "'s ids, but no DFU interface: is it in its boot loader?";
  // A variable set to an empty string counts as unset, here and for the serial number below.
  if (const char* where = std::getenv("KVISP_USB_DEVICE"); where != nullptr && *where != '\0' && !isAt(where, d)) {
    return part.name + "'s, but KVISP_USB_DEVICE=" + std::string(where) + " leaves it out";
  }
  if (const char* serial = std::getenv("KVISP_USB_SERIAL");
      serial != nullptr && *serial != '\0' && d.serial != serial) {
    return part.name + "'s, but KVISP_USB_SERIAL=" + std::string(serial) + " leaves it out";
  }
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", d.bus, d.address);
  // Tests permission without opening the device. Bus 1, address 4 gives /dev/bus/usb/001/004.
  if (::access(node, R_OK | W_OK) != 0) {
    return part.name + "'s, but " + node +
           " is not yours to open: share/kvisp/udev/60-kvisp.rules lets a normal user reach it";
  }
  // Ids, interface, settings and permissions all fit, so the cause is not visible from here and
  // the text can only ask.
  return part.name + "'s: is another program holding it?";
}

}  // namespace

bool hasDfuInterface(std::span<const std::uint8_t> d) {
  constexpr std::uint8_t kInterface = 4;
  constexpr std::uint8_t kApplicationSpecific = 0xFE;
  constexpr std::uint8_t kDfu = 0x01;
  std::size_t at = 0;
  // Each descriptor begins with its length and its type. After an 18-byte device descriptor and a
  // 9-byte configuration descriptor, `at` is 27; an interface there of 09 04 00 00 00 FE 01 ..
  // matches by its bytes 5 and 6.
  while (at + 2 <= d.size()) {
    const std::size_t length = d[at];
    // A length of 0 would keep the walk on the same byte for ever, and 1 would not even cover the
    // type.
    if (length < 2 || at + length > d.size()) return false;
    if (d[at + 1] == kInterface && length >= 7 && d[at + 5] == kApplicationSpecific && d[at + 6] == kDfu) return true;
    at += length;
  }
  return false;
}

std::uint16_t dfuVendorId() {
  const char* text = std::getenv("KVISP_USB_VENDOR_ID");
  if (text != nullptr) {
    // A value that does not parse or exceeds 16 bits is ignored without a message, and the default
    // applies.
    if (const auto value = parseHexNumber(text); value && *value <= 0xFFFF) return static_cast<std::uint16_t>(*value);
  }
  return 0x1209;
}

std::vector<UsbDevice> attachedUsbDevices() {
  std::vector<UsbDevice> devices;
  std::error_code ec;
  // With `ec`, a directory that cannot be opened gives an empty loop instead of an exception, so
  // the result is then an empty list.
  for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
    const fs::path& path = entry.path();
    // Interfaces ("1-2:1.0") and root hubs' own entries have no ids of a device.
    if (path.filename().string().find(':') != std::string::npos) continue;
    const auto bus = number(attribute(path, "busnum"), false);
    const auto address = number(attribute(path, "devnum"), false);
    const auto vendor = number(attribute(path, "idVendor"), true);
    const auto product = number(attribute(path, "idProduct"), true);
    // All four numbers are required; the serial number and the product string may be missing and
    // stay empty.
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
  // Directory order is unspecified; sorting by bus, then address, keeps the report's order steady.
  std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return devices;
}

std::string usbDiagnosis(const PartFile& part) {
  const std::uint16_t vendor = dfuVendorId();
  std::string text;
  for (const auto& d : attachedUsbDevices()) {
    const bool theIds = d.vendor == vendor && d.product == part.usbPid;
    // A device with the part's ids but no DFU interface stays in the list, because it may be the
    // target running something other than its boot loader.
    if (!d.dfu && !theIds) continue;
    text += "\n  " + ids(d.vendor, d.product) + " on " + place(d.bus, d.address) +
            (d.serial.empty() ? "" : ", serial " + d.serial) + (d.dfu ? "" : " (no DFU interface)") + ": " +
            verdict(d, part, vendor);
  }
  const std::string looking = "the open looks for " + ids(vendor, part.usbPid) + " (" + part.name +
                              "'s product id; the vendor id is KVISP_USB_VENDOR_ID, 1209 unless set)";
  if (text.empty()) return "no DFU device is attached; " + looking + ". Is it plugged in and in its boot loader?";
  return looking + "; the DFU devices attached:" + text;
}

}  // namespace kvisp
