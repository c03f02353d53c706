#include "comm/select_driver.h"

#include <array>

#include "comm/comm_port.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "platform/message_box.h"
#include "platform/module.h"

namespace kv {

namespace {

constexpr HardwareChoice kRs232{HARDWARE_RS232, "kvrs232", "KvRs232.dll not found."};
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
  const auto at = protocolList.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(protocolList.substr(at, length));
}

bool selectDriver(std::int32_t code) {
  auto& s = session();
  CcommPort& port = requirePort();
  s.hardwareCode = code;
  setError(CANNOT_LOAD_LIBRARY);
  if (s.driverModule) {
    port.close();  // by the kind still recorded
    s.driver = {};
    s.driverModule.reset();
  }
  const auto choice = hardwareFor(code);
  if (!choice) {
    s.hardwareKind = HARDWARE_NONE;
    setError(HARDWARE_NOT_FOUND);
    return false;
  }
  s.hardwareKind = choice->kind;
  s.driverModule = platform::Module::loadDriver(choice->module);
  // A module without all of its kind's entry points is refused like a missing
  // one: better now than a failure deep inside a later operation.
  if (!s.driverModule || !port.resolveEntryPoints(*s.driverModule)) {
    s.driver = {};
    s.driverModule.reset();
    platform::messageBox("KvJniIsp Message", choice->message, platform::BoxIcon::error);
    return false;
  }
  return true;
}

}  // namespace kv
