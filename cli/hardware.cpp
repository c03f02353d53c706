#include "hardware.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "failure.h"
#include "kvjniisp.h"
#include "options.h"
#include "part_files.h"
#include "port_diagnosis.h"
#include "register_codes.h"
#include "run_target.h"
#include "usb_devices.h"

namespace kvisp {

namespace {

void checkRs232(const Options& o) {
  if (o.port.empty()) {
    usageError(ispGetErrorMssgFromIdx(kInvalidPortSelection),
               "the serial line needs its port: -p /dev/ttyUSB0 (or kvisp-sim's terminal)");
  }
  if (!isSupportedBaudRate(o.baud)) {
    usageError(ispGetErrorMssgFromIdx(kInvalidBaudrate), "the serial line takes " + supportedBaudRates());
  }
}

void openRs232(const Options& o, const RunTarget& /*target*/) {
  if (ispOpenRs232Port(o.port.c_str(), o.baud) != 1) {
    stepFailedBecause("opening " + o.port, kCannotConnect, serialPortHint(o.port, o.baud));
  }
}

std::string describeRs232(const Options& o) { return "on " + o.port + " at " + std::to_string(o.baud) + " baud"; }

bool serialGone(const Options& o) { return serialLineGone(o.port); }

// A signature byte: its read changes nothing on the target or in the
// session (the boot loader's version would also take the boot loader's size).
constexpr int kManufacturerId = 8;  // the special byte's index

// A refusal for protection is an answer; a protocol file without the byte's
// command leaves nothing to ask, and the run goes on as before.
bool answered(int code) { return (code >= kDeviceProtected1 && code <= kDeviceProtected3) || code == kCommandNotFound; }

// The serial families synchronise on a text the target sends back, which a
// line that only echoes sends back too. A signature byte comes in a reply no
// echo gives; a refusal (protection) is an answer as well.
void confirmSerialBootLoader(const Options& /*o*/) {
  constexpr std::string_view kEchoes = "the line echoes what is sent: is the target in its boot loader?";
  // A reply damaged on the line is tried once more; an echo gives the same every time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ispReadSpecialByte(kManufacturerId) == 1 || answered(ispGetLastError())) return;
    if (ispGetLastError() != kWrongTargetReply) break;
  }
  const std::string_view what = "confirming the boot loader";
  if (ispGetLastError() == kWrongTargetReply) stepFailedAs(what, kCannotConnect, kEchoes);
  if (ispGetLastError() != kTimeoutError) stepFailed(Step::connect, what);
  // No answer: a line that answers the synchronisation again at once, but
  // no command, echoes; a target that answers neither fell silent.
  const int code = ispGetLastError();
  const std::string message = ispGetLastErrorMssg();
  if (ispSyncTarget() != 0) {
    std::fprintf(stderr, "kvisp: %.*s failed: %s (error %d)\n", static_cast<int>(what.size()), what.data(),
                 message.c_str(), code);
    std::fprintf(stderr, "kvisp: %.*s\n", static_cast<int>(kEchoes.size()), kEchoes.data());
    throw Exit{kCannotConnect};
  }
  stepFailed(Step::connect, what, "the target answered the synchronisation, then fell silent");
}

// The device is found by the vendor id setting and the part's product id;
// there is no port to give.
void checkUsb(const Options& o) {
  if (!o.port.empty()) usageError("-p names a serial line; a USB device is found by its ids (-H usb takes no port)");
}

void openUsb(const Options& /*o*/, const RunTarget& target) {
  if (ispOpenUsbPort() != 1) {
    stepFailed(Step::connect, "opening the USB device",
               usbDiagnosis(target.part) +
                   "\nKVISP_USB_DEVICE=bus:address or KVISP_USB_SERIAL picks one of several devices of the same ids");
  }
}

std::string describeUsb(const Options& /*o*/) { return "DFU boot loader"; }

void checkCanSerial(const Options& o) {
  if (o.port.empty()) {
    usageError(ispGetErrorMssgFromIdx(kInvalidPortSelection),
               "the CAN adapter needs its serial port: -p /dev/ttyUSB0 (or kvisp-sim's terminal)");
  }
  if (!isSupportedBaudRate(o.baud)) {
    usageError(ispGetErrorMssgFromIdx(kInvalidBaudrate), "the adapter's serial line takes " + supportedBaudRates());
  }
  static constexpr std::array<unsigned, 9> kBitrates = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
  if (std::find(kBitrates.begin(), kBitrates.end(), o.canBitrate) == kBitrates.end()) {
    usageError("Invalid CAN bit rate.", "the adapter takes 10, 20, 50, 100, 125, 250, 500, 800 or 1000 kbit/s");
  }
  if (o.canNode > 255) usageError("Invalid CAN node.", "a node number is 0 to 255");
}

// The module takes the adapter's line from the environment and the bus's bit
// rate as the second open value; then the node is selected.
void openCanSerial(const Options& o, const RunTarget& /*target*/) {
  setenv("KVISP_CAN_SERIAL_DEVICE", o.port.c_str(), 1);
  setenv("KVISP_CAN_SERIAL_BAUD", std::to_string(o.baud).c_str(), 1);
  if (ispOpenCanPort(0, static_cast<int>(o.canBitrate), 0) != 1) {
    stepFailed(Step::connect, "opening the CAN adapter on " + o.port, serialPortHint(o.port, o.baud));
  }
  // A node left open by an earlier run answers its selection closed: the
  // second selection opens it again.
  const int node = static_cast<int>(o.canNode);
  if (ispSelectCanNode(node) != 1 && (ispGetLastError() != kCanNodeClosed || ispSelectCanNode(node) != 1)) {
    stepFailed(
        Step::connect, "selecting CAN node " + std::to_string(o.canNode),
        "is the node on the bus, in its boot loader, and the bus at " + std::to_string(o.canBitrate) + " kbit/s?");
  }
}

std::string describeCanSerial(const Options& o) {
  return "node " + std::to_string(o.canNode) + " at " + std::to_string(o.canBitrate) +
         " kbit/s through the adapter on " + o.port;
}

// Add a row per kind of hardware (USB, CAN adapters).
const std::array kHardware = {
    Hardware{"rs232", 1, "RS232", "serial line (-p PORT, -b BAUD)", checkRs232, openRs232, describeRs232,
             "libKvRs232.so", true, 25, confirmSerialBootLoader, serialGone},
    // The USB module reports a device that went away with its own codes (50 to 53).
    Hardware{"usb", 2, "USB", "USB DFU boot loader, found by the part's ids", checkUsb, openUsb, describeUsb,
             "libKvLibUsbDfu.so", false},
    Hardware{"can-serial", 3, "CAN", "serial-line CAN adapter (-p PORT, --bitrate KBIT, --node N)", checkCanSerial,
             openCanSerial, describeCanSerial, "libKvCanRs232.so", true, 46, nullptr, serialGone},
};

}  // namespace

std::span<const Hardware> hardwareTable() { return kHardware; }

const Hardware* findHardware(std::string_view name) {
  for (const auto& h : kHardware) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

std::string protocolOver(const PartFile& part, const Hardware& hardware) {
  return part.protocolOf(hardware.protocolFamily).value_or("");
}

std::vector<const Hardware*> hardwareOf(const PartFile& part) {
  std::vector<const Hardware*> reaching;
  for (const auto& h : kHardware) {
    if (!protocolOver(part, h).empty()) reaching.push_back(&h);
  }
  return reaching;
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
