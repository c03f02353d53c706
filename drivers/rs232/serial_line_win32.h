// One serial line over the Win32 communications API: a COM port opened for
// the exclusive use of this process, which the system itself enforces (a
// port opens once).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "line_settings.h"
#include "read_ahead.h"

namespace kv::rs232 {

// The modem-control lines of setModemLines.
inline constexpr int kDtrLine = 1;
inline constexpr int kRtsLine = 2;

// A standard rate from 1200 to 921600 baud, as the termios line offers.
bool isStandardRate(std::int32_t baud);

// The device name of a port: "COM12" -> "\\.\COM12" (the only form that
// reaches ports above COM9); a name already in the device namespace stays.
std::string deviceNameOf(std::string_view port);

// Why an open failed, for the system's error code: the same words as the
// termios line gives.
std::string openFailureText(unsigned long error);

// The termios line's interface (serial_line.h), with its time-outs and
// failure reasons.
class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine() { close(); }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // False when the port does not exist, is no communications device, is
  // held by another program or refuses the settings.
  bool open(const char* path, const LineSettings& settings);
  void close();
  [[nodiscard]] bool isOpen() const { return handle_ != nullptr; }
  [[nodiscard]] const std::string& failure() const { return failure_; }
  bool write(std::string_view text);
  std::size_t read(std::span<char> buffer, std::int32_t count, char end, std::chrono::milliseconds timeout);
  // Drops what has come and not been read: what is kept and what the driver
  // holds.
  void purge();
  // kDtrLine, kRtsLine; on, or off.
  bool setModemLines(int lines, bool on);

 private:
  bool fail(std::string reason);
  // What the driver holds, up to the space, waiting for the first character
  // until the deadline; 0 when nothing came or the port has gone.
  std::size_t readLine(std::span<char> space, std::chrono::steady_clock::time_point deadline);
  // Bounds the next ReadFile: it returns with what arrived within `left`,
  // or at once with what is there when nothing is left.
  bool limitReads(std::chrono::milliseconds left);

  void* handle_ = nullptr;
  std::chrono::microseconds charTime_{0};
  ReadAhead readAhead_;
  std::string failure_;
};

}  // namespace kv::rs232
