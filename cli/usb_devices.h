// The USB devices attached, as the operating system shows them (sysfs), for
// kvisp's word when a USB open finds none: which DFU devices are there, and
// which of them the part's ids would take. The engine's own calls stay
// behind the C door; this only looks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "part_file.h"

namespace kvisp {

struct UsbDevice {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  unsigned bus = 0;
  unsigned address = 0;
  std::string serial;
  bool dfu = false;  // one of its interfaces is of the DFU class
};

std::vector<UsbDevice> attachedUsbDevices();

// What to say after an open that found no device for the part: one line a
// device, each with why it is or is not the part's.
std::string usbDiagnosis(const PartFile& part);

}  // namespace kvisp
