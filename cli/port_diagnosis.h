// Why a serial port did not open, as far as a look at it tells, and what the
// user can do about it. The engine's message alone ("Cannot open port.") is
// the same for every cause.
#pragma once

#include <string>

namespace kvisp {

// Empty when nothing wrong can be seen.
std::string serialPortHint(const std::string& path, unsigned baud);

// Whether a serial line that was open has gone: its device is no longer
// there (an adapter unplugged, a pseudo-terminal whose other side closed) or
// it reports a hang-up. The serial module reads such a line as silence.
bool serialLineGone(const std::string& path);

// The rates the serial line accepts, "1200, 2400, ...".
std::string supportedBaudRates();
bool isSupportedBaudRate(unsigned baud);

}  // namespace kvisp
