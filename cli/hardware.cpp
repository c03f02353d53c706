#include "hardware.h"

#include <array>

#include "failure.h"
#include "kvjniisp.h"
#include "options.h"
#include "port_diagnosis.h"

namespace kvisp {

namespace {

void checkRs232(const Options& o) {
  if (o.port.empty()) {
    usageError(ispGetErrorMssgFromIdx(41), "the serial line needs its port: -p /dev/ttyUSB0 (or kvisp-sim's terminal)");
  }
  if (!isSupportedBaudRate(o.baud)) {
    usageError(ispGetErrorMssgFromIdx(42), "the serial line takes " + supportedBaudRates());
  }
}

void openRs232(const Options& o) {
  if (ispOpenRs232Port(o.port.c_str(), o.baud) != 1) {
    stepFailedBecause("opening " + o.port, kCannotConnect, serialPortHint(o.port, o.baud));
  }
}

std::string describeRs232(const Options& o) { return "on " + o.port + " at " + std::to_string(o.baud) + " baud"; }

// The device is found by the vendor id setting and the part's product id;
// there is no port to give.
void checkUsb(const Options& o) {
  if (!o.port.empty()) usageError("-p names a serial line; a USB device is found by its ids (-H usb takes no port)");
}

void openUsb(const Options& /*o*/) {
  if (ispOpenUsbPort() != 1) {
    stepFailed("opening the USB device", kCannotConnect,
               "is it plugged in and in its boot loader? Its vendor id is KVISP_USB_VENDOR_ID (1209 unless set), its "
               "product id the part's; KVISP_USB_DEVICE=bus:address or KVISP_USB_SERIAL picks one of several, and "
               "share/kvisp/udev/60-kvisp.rules lets a normal user reach it");
  }
}

std::string describeUsb(const Options& /*o*/) { return "DFU boot loader"; }

// Add a row per kind of hardware (USB, CAN adapters).
const std::array kHardware = {
    Hardware{"rs232", 1, "serial line (-p PORT, -b BAUD)", checkRs232, openRs232, describeRs232},
    Hardware{"usb", 2, "USB DFU boot loader, found by the part's ids", checkUsb, openUsb, describeUsb},
};

}  // namespace

std::span<const Hardware> hardwareTable() { return kHardware; }

const Hardware* findHardware(std::string_view name) {
  for (const auto& h : kHardware) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

std::string hardwareNames() {
  std::string names;
  for (const auto& h : kHardware) {
    if (!names.empty()) names += ", ";
    names += h.name;
  }
  return names;
}

}  // namespace kvisp
