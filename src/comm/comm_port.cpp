#include "comm/comm_port.h"

#include "frame/raise.h"
#include "frame/session.h"

namespace kv {

bool CcommPort::close() {
  auto& s = session();
  switch (s.hardwareKind) {
    case HARDWARE_RS232:
      if (s.driver.rs232.close != nullptr) s.driver.rs232.close();
      break;
    case HARDWARE_USB:
      if (s.driver.usb.close != nullptr) s.driver.usb.close();
      break;
    case HARDWARE_CAN:
      if (s.driver.can.close != nullptr) s.driver.can.close();
      break;
    default:
      raiseInt(HARDWARE_NOT_FOUND);
  }
  return true;
}

}  // namespace kv
