#include "protocol/create_protocol.h"

#include <array>
#include <memory>

#include "frame/session.h"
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

struct EngineRow {
  std::string_view name;
  std::unique_ptr<Cprotocol> (*create)();
};

template <class Engine>
std::unique_ptr<Cprotocol> make() {
  return std::make_unique<Engine>();
}

// One row per protocol name; several names may share an engine class.
constexpr auto kEngines = std::to_array<EngineRow>({
    {"RS232_S00", &make<RS232_S00>},
    {"RS232_S01", &make<RS232_S00>},
    {"RS232_S02", &make<RS232_S00>},
    {"RS232_S03", &make<RS232_S00>},
    {"RS232_S04", &make<RS232_S00>},
    {"RS232_I00", &make<RS232_I00>},
    {"RS232_I01", &make<RS232_I00>},
    {"RS232_I02", &make<RS232_I02>},
    {"USB_DFU_00", &make<USB_DFU_00>},
    {"USB_DFU_01", &make<USB_DFU_01>},
    {"USB_DFU_02", &make<USB_DFU_02>},
    {"CAN_00", &make<CAN_00>},
    {"CAN_01", &make<CAN_01>},
    {"CAN_02", &make<CAN_02>},
});

}  // namespace

void createProtocol(std::string_view name) {
  auto& engine = session().protocol;
  engine.reset();
  for (const auto& row : kEngines) {
    if (row.name == name) {
      engine = row.create();
      return;
    }
  }
  platform::messageBox("Error Message", "Unknown protocol found in Java2c_createProtocol");
}

}  // namespace kv
