/*
 * Routes calls to the transport of the hardware kind recorded in the shared Transports. The kind
 * must be set first: loading and closing throw for one outside the three, while the module lookup
 * gives null.
 */
#include "comm/comm_port.h"

namespace kv {

const platform::Module* CcommPort::module() const {
  switch (t_.hardwareKind) {
    case HARDWARE_RS232:
      return t_.rs232.module();
    case HARDWARE_USB:
      return t_.usb.module();
    case HARDWARE_CAN:
      return t_.can.module();
    default:
      return nullptr;
  }
}

bool CcommPort::resolveEntryPoints(platform::Module module) {
  // Emptying all three leaves at most one with a module, which write depends on to tell serial
  // from CAN.
  unloadModules();
  switch (t_.hardwareKind) {
    case HARDWARE_RS232:
      return t_.rs232.load(std::move(module));
    case HARDWARE_USB:
      return t_.usb.load(std::move(module));
    case HARDWARE_CAN:
      return t_.can.load(std::move(module));
    default:
      t_.context.report.raiseInt(HARDWARE_NOT_FOUND);
  }
}

void CcommPort::unloadModules() {
  t_.rs232.unload();
  t_.usb.unload();
  t_.can.unload();
}

bool CcommPort::close() {
  switch (t_.hardwareKind) {
    case HARDWARE_RS232:
      t_.rs232.close();
      break;
    case HARDWARE_USB:
      t_.usb.close();
      break;
    case HARDWARE_CAN:
      t_.can.close();
      break;
    default:
      t_.context.report.raiseInt(HARDWARE_NOT_FOUND);
  }
  // The driver's own result is dropped, so true says only that the kind was known.
  return true;
}

bool CcommPort::write(const std::string& frame) {
  // USB frames go through writeUsb; the serial and CAN writers are the only
  // ones here.
  if (t_.rs232.entryPoints().write != nullptr) return t_.rs232.write(frame);
  return t_.can.write(frame);
}

}  // namespace kv
