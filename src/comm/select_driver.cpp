/*
 * Turns a hardware code into a loaded driver module, and cuts a kind's protocol name out of a
 * device's list. The code indexes a fixed table whose row gives kind, module name and message.
 * Selection works on the shared Transports in a strict order: the old module goes under its old
 * kind, then the new kind is recorded, then the new module is resolved under it.
 */
#include "comm/select_driver.h"

#include <array>

#include "comm/comm_port.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/thread.h"

namespace kv {

namespace {

constexpr HardwareChoice kRs232{HARDWARE_RS232, "kvrs232", "KvRs232.dll not found."};
// Shared by codes 2, 9, 10 and 11.
constexpr HardwareChoice kUsb{HARDWARE_USB, "KvLibUsbDfu.dll", "KvLibUsbDfu.dll not found."};

// Index: the code.
constexpr std::array<HardwareChoice, 12> kHardware = {{
    {HARDWARE_NONE, nullptr, nullptr},
    kRs232,
    kUsb,
    {HARDWARE_CAN, "KvCanRs232.dll", "KvCanRs232.dll not found."},
    {HARDWARE_CAN, "KvCanJanz.dll", "KvCanJanz.dll not found."},
    {HARDWARE_CAN, "KvCanVector.dll", "KvCanVector.dll not found."},
    {HARDWARE_CAN, "KvCanIxxat.dll", "KvCanIxxat.dll not found."},
    {HARDWARE_CAN, "KvCanPeak.dll", "KvCanPeak.dll not found."},
    {HARDWARE_CAN, "KvCanSystec.dll", "KvCanSystec.dll not found."},
    kUsb,
    kUsb,
    kUsb,
}};

}  // namespace

std::optional<HardwareChoice> hardwareFor(std::int32_t code) {
  // Code 0 is refused although it has a row; that row only lets the code serve as the index.
  if (code < 1 || code >= static_cast<std::int32_t>(kHardware.size())) return std::nullopt;
  return kHardware[static_cast<std::size_t>(code)];
}

std::optional<std::string> protocolFor(std::string_view protocolList, std::int32_t kind) {
  std::string_view word;
  std::size_t length = 0;
  switch (kind) {
    case HARDWARE_RS232:
      word = "RS232", length = 9;
      break;
    case HARDWARE_USB:
      word = "USB", length = 10;
      break;
    case HARDWARE_CAN:
      word = "CAN", length = 6;
      break;
    default:
      return std::nullopt;
  }
  // The first match wins: for CAN, the list "A,CAN_11,B" gives "CAN_11".
  const auto at = protocolList.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(protocolList.substr(at, length));
}

bool selectDriver(CcommPort& port, std::int32_t code) {
  Transports& t = port.transports();
  const Report& report = t.context.report;
  t.hardwareCode = code;
  // Stored in advance, so the load failure below needs no code of its own; an unknown hardware
  // code replaces it.
  report.setError(CANNOT_LOAD_LIBRARY);
  // A module is found only for one of the three real kinds, so close cannot throw for an unknown
  // kind here.
  if (port.module() != nullptr) {
    port.close();  // by the kind still recorded
    port.unloadModules();
  }
  const auto choice = hardwareFor(code);
  if (!choice) {
    t.hardwareKind = HARDWARE_NONE;
    report.setError(HARDWARE_NOT_FOUND);
    return false;
  }
  t.hardwareKind = choice->kind;
  auto module = platform::Module::loadDriver(choice->module);
  // A module without all of its kind's entry points is refused like a missing
  // one: better now than a failure deep inside a later operation.
  platform::setTargetWaits(true);
  if (!module || !port.resolveEntryPoints(std::move(*module))) {
    platform::messageBox("KvJniIsp Message", choice->message, platform::BoxIcon::error);
    // The new code and kind stay recorded with no module loaded, so the next selection skips the
    // close.
    return false;
  }
  // A module that answers without a device has no target to wait for.
  platform::setTargetWaits(port.module()->symbol("KvAnswersAtOnce") == nullptr);
  return true;
}

}  // namespace kv
