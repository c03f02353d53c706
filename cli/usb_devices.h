// The USB devices attached, as the kernel lists them in /sys/bus/usb/devices
// (read without opening a device, so without its permission), and which of
// them have a DFU interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "part_files.h"

namespace kvisp {

struct UsbDevice {
  unsigned bus = 0;
  unsigned address = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string serial;  // empty where it has none
  std::string name;    // the product string, where it has one
  bool dfu = false;
};

std::vector<UsbDevice> attachedUsbDevices();

// Whether a device's descriptors (the device descriptor, then its
// configurations, as sysfs gives them) hold an interface of the DFU class
// (application specific, subclass 1). Bytes from a device: a descriptor that
// runs past the end ends the walk.
bool hasDfuInterface(std::span<const std::uint8_t> descriptors);

// The vendor id kvisp's USB hardware looks for: KVISP_USB_VENDOR_ID, else 1209.
std::uint16_t dfuVendorId();

// What to say after a USB open that found no device for the part: one line a
// DFU device attached (and one a device of the part's ids), each with why it
// is or is not the part's.
std::string usbDiagnosis(const PartFile& part);

}  // namespace kvisp
