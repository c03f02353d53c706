// One serial line over termios: a terminal device opened in raw mode for the
// exclusive use of this process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <termios.h>

#include "line_lock.h"
#include "read_ahead.h"

namespace kv::rs232 {

// The termios speed of a standard rate from 1200 to 921600 baud.
std::optional<speed_t> speedOf(std::int32_t baud);

struct LineSettings {
  std::int32_t baud;
  std::uint8_t parity;    // 0 none, 1 odd, 2 even
  std::uint8_t dataBits;  // 5 to 8
  std::uint8_t stopBits;  // 0 one, 2 two, 1 one and a half
};

// Raw mode with the settings; false for settings the module does not offer.
bool configure(termios& tio, const LineSettings& settings);

// Waits until `unsent` (the characters the line has still to send) reports
// none, looking again after about the time the rest needs; false when it
// fails or the deadline passes first.
bool waitUntilSent(const std::function<std::optional<int>()>& unsent, std::chrono::microseconds charTime,
                   std::chrono::steady_clock::time_point deadline);

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine() { close(); }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens the device (closing any line open before). False when it does not
  // exist, is not a terminal, is held by another program (its flock, or a
  // lock file naming a running process) or refuses the settings. The
  // terminal's exclusive flag alone is no owner: a killed program leaves it
  // set, and such a line is taken over.
  bool open(const char* path, const LineSettings& settings);
  void close();
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  // Why the last open failed, in a few words; empty after one succeeded.
  [[nodiscard]] const std::string& failure() const { return failure_; }

  // All of the text, then waits until it has left the transmitter; false
  // when that takes more than twice the text's own time and a second.
  bool write(std::string_view text);
  // Up to `count` characters (the whole buffer when 0) or up to and including
  // `end` (when not 0), within the time-out for the whole read; the number of
  // characters stored. The caller terminates the text. What the line brought
  // beyond that is kept for the next read (read_ahead.h).
  std::size_t read(std::span<char> buffer, std::int32_t count, char end, std::chrono::milliseconds timeout);
  // Drops what has come and not been read: what is kept and what the line
  // holds.
  void purge();
  // Sets (on) or clears (off) modem-control lines (TIOCM_DTR, TIOCM_RTS).
  bool setModemLines(int lines, bool on);

 private:
  bool fail(std::string reason);
  // What the line holds, up to the space, waiting for it until the deadline;
  // 0 when nothing came or the line has gone.
  std::size_t readLine(std::span<char> space, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::chrono::microseconds charTime_{0};
  ReadAhead readAhead_;
  LineLockFile lockFile_;
  std::string failure_;
};

}  // namespace kv::rs232
