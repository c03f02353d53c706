// What both serial lines (termios and Win32) share: the settings a port is
// opened with, and the wait for the transmitter to empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv::rs232 {

struct LineSettings {
  std::int32_t baud;
  std::uint8_t parity;    // 0 none, 1 odd, 2 even
  std::uint8_t dataBits;  // 5 to 8
  std::uint8_t stopBits;  // 0 one, 2 two, 1 one and a half
};

// Waits until `unsent` (the characters the line has still to send) reports
// none, looking again after about the time the rest needs; false when it
// fails or the deadline passes first.
bool waitUntilSent(const std::function<std::optional<int>()>& unsent, std::chrono::microseconds charTime,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace kv::rs232
