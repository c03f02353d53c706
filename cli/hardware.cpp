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
    stepFailed("opening " + o.port, kCannotConnect, serialPortHint(o.port, o.baud));
  }
}

std::string describeRs232(const Options& o) { return "on " + o.port + " at " + std::to_string(o.baud) + " baud"; }

// Add a row per kind of hardware (USB, CAN adapters).
const std::array kHardware = {
    Hardware{"rs232", 1, "serial line (-p PORT, -b BAUD)", checkRs232, openRs232, describeRs232},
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
