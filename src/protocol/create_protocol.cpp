/*
 * Turns a protocol name into a newly built engine. A constant table pairs names with function
 * pointers, and the pointer of the matching row is called with the parts. The pointers lead to
 * three builder templates, one per transport, so a row fixes both the engine class and the port
 * handed to it. A further protocol name needs a row whose builder fits its engine's constructor.
 */
#include "protocol/create_protocol.h"

#include <array>
#include <memory>

#include "platform/message_box.h"
#include "protocol/can/can_00.h"
#include "protocol/can/can_01.h"
#include "protocol/can/can_02.h"
#include "protocol/cprotocol.h"
#include "protocol/rs232/rs232_i00.h"
#include "protocol/rs232/rs232_i02.h"
#include "protocol/rs232/rs232_s00.h"
#include "protocol/usb/usb_dfu_00.h"
#include "protocol/usb/usb_dfu_01.h"
#include "protocol/usb/usb_dfu_02.h"

namespace kv {

namespace {

// The name views a string literal and the builder is a plain function pointer, which lets the
// table be a compile-time constant.
struct EngineRow {
  std::string_view name;
  std::unique_ptr<Cprotocol> (*create)(const EngineParts&);
};

// Each family is built with the transport of its kind.
template <class Engine>
std::unique_ptr<Cprotocol> serialEngine(const EngineParts& parts) {
  return std::make_unique<Engine>(parts.rs232, parts.commands, parts.report);
}
template <class Engine>
std::unique_ptr<Cprotocol> usbEngine(const EngineParts& parts) {
  return std::make_unique<Engine>(parts.usb, parts.commands, parts.report);
}
template <class Engine>
std::unique_ptr<Cprotocol> canEngine(const EngineParts& parts) {
  return std::make_unique<Engine>(parts.can, parts.commands, parts.report);
}

// One row per protocol name; several names may share an engine class.
constexpr auto kEngines = std::to_array<EngineRow>({
    {"RS232_S00", &serialEngine<RS232_S00>},
    {"RS232_S01", &serialEngine<RS232_S00>},
    {"RS232_S02", &serialEngine<RS232_S00>},
    {"RS232_S03", &serialEngine<RS232_S00>},
    {"RS232_S04", &serialEngine<RS232_S00>},
    {"RS232_I00", &serialEngine<RS232_I00>},
    {"RS232_I01", &serialEngine<RS232_I00>},
    {"RS232_I02", &serialEngine<RS232_I02>},
    {"USB_DFU_00", &usbEngine<USB_DFU_00>},
    {"USB_DFU_01", &usbEngine<USB_DFU_01>},
    {"USB_DFU_02", &usbEngine<USB_DFU_02>},
    {"CAN_00", &canEngine<CAN_00>},
    {"CAN_01", &canEngine<CAN_01>},
    {"CAN_02", &canEngine<CAN_02>},
});

}  // namespace

// The caller owns the engine and must test for null. A serial engine keeps a reference to its
// port, so that port has to outlive it.
std::unique_ptr<Cprotocol> makeEngine(std::string_view name, const EngineParts& parts) {
  for (const auto& row : kEngines) {
    if (row.name == name) return row.create(parts);
  }
  platform::messageBox("Error Message", "Unknown protocol found in Java2c_createProtocol");
  return nullptr;
}

}  // namespace kv
