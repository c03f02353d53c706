// Why a serial port did not open, as far as a look at it tells, and what the
// user can do about it. The engine's message alone ("Cannot open port.") is
// the same for every cause.
#pragma once

#include <string>

namespace kvisp {

// Empty when nothing wrong can be seen.
std::string serialPortHint(const std::string& path, unsigned baud);

// The rates the serial line accepts, "1200, 2400, ...".
std::string supportedBaudRates();
bool isSupportedBaudRate(unsigned baud);

}  // namespace kvisp
