// The protocol engine of a protocol name.
#pragma once

#include <memory>
#include <string_view>

#include "comm/can_port.h"
#include "comm/rs232_port.h"
#include "comm/usb_port.h"
#include "frame/report.h"
#include "host/command_table.h"
#include "protocol/cprotocol.h"

namespace kv {

// What an engine is built with: the transport of each kind (an engine takes
// its own kind's), the command table and the register.
struct EngineParts {
  Rs232Port& rs232;
  CanPort& can;
  UsbPort& usb;
  const CommandTable& commands;
  const Report& report;
};

// The engine of the name (exact and case-sensitive). An unknown name shows
// the message box "Unknown protocol found in Java2c_createProtocol" and gives
// none.
std::unique_ptr<Cprotocol> makeEngine(std::string_view name, const EngineParts& parts);

}  // namespace kv
