/*
 * Opens the serial line with stop bits taken from the command table, so a missing entry throws
 * before the driver is reached.
 */
#include "comm/open_serial.h"

#include "comm/comm_port.h"
#include "host/command_table.h"

namespace kv {

std::uint8_t stopBitCode(std::string_view entry) {
  if (entry == "1") return 0;
  if (entry == "2") return 2;
  return 1;
}

bool openSerialPort(CcommPort& comm, const CommandTable& commands, const std::string& port, std::uint32_t baud) {
  return comm.openRs232(port, baud, 0, 8, stopBitCode(commands.fetch("stop_bit").text));
}

}  // namespace kv
