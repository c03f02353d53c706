#include "comm/open_serial.h"

#include "comm/comm_port.h"
#include "frame/session.h"
#include "protocol/fetch_command.h"

namespace kv {

std::uint8_t stopBitCode(std::string_view entry) {
  if (entry == "1") return 0;
  if (entry == "2") return 2;
  return 1;
}

bool openSerialPort(const std::string& port, std::uint32_t baud) {
  CcommPort& comm = requirePort();
  std::string stopBits;
  std::int32_t replyLength = 0;
  fetchCommand("stop_bit", stopBits, replyLength);
  return comm.openRs232(port, baud, 0, 8, stopBitCode(stopBits));
}

}  // namespace kv
