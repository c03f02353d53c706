// Opening the serial line with the stop bits the protocol's command table
// names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class CcommPort;
class CommandTable;

// The driver's stop-bit code for the "stop_bit" entry: "1" gives 0 (one stop
// bit), "2" gives 2 (two), any other text 1.
std::uint8_t stopBitCode(std::string_view entry);

// Fetches "stop_bit" (14 when the table lacks it, thrown) and opens the port
// with no parity and eight data bits; false stores 15.
bool openSerialPort(CcommPort& comm, const CommandTable& commands, const std::string& port, std::uint32_t baud);

}  // namespace kv
