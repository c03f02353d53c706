// The communication port: every byte between the library and the target
// travels through it, by the entry points of the loaded driver module (held
// in the session). It chooses each read's time-out, drives the modem lines
// and, in debug mode, logs every frame with a running number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "comm/driver_entry_points.h"

namespace kv {

namespace platform {
class Module;
}

class CcommPort {
 public:
  CcommPort() = default;
  virtual ~CcommPort() = default;
  CcommPort(const CcommPort&) = delete;
  CcommPort& operator=(const CcommPort&) = delete;

  // Resolves the entry points of the session's hardware kind from the module
  // into the session. False when the module lacks one of them. Throws 13
  // HARDWARE_NOT_FOUND (as a plain int) for no kind.
  bool resolveEntryPoints(const platform::Module& module);

  bool openRs232(const std::string& port, std::uint32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                 std::uint8_t stopBits);                         // false stores 15
  bool openCan(std::int32_t a, std::int32_t b, std::int32_t c);  // false stores 15
  bool openUsb(std::int32_t vendorId, std::int32_t productId);   // false stores 51
  // True; throws 13 (as a plain int) for no kind.
  bool close();

  // A serial or CAN frame, by the session's hardware kind.
  bool write(const std::string& frame);
  bool writeUsb(const std::string& frame);
  // Reads a reply into the caller's buffer as a zero-terminated text, cut to
  // fit it (the driver always reads into a full-size buffer of the port's own).
  // On failure the buffer holds the empty text.
  bool read(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t engineTimeoutMs);
  bool readCan(CanMessage& message, std::int32_t engineTimeoutMs);
  // Bytes received, -1 on failure.
  std::int32_t readUsb(std::span<std::uint8_t> buffer, std::int32_t length, std::int32_t engineTimeoutMs);
  std::int32_t dfuGetStatus(std::span<std::uint8_t, 6> record);
  std::int32_t dfuClearStatus();
  bool updateRxFilter(std::int32_t value);

  // RTS is inverted with respect to DTR: setRtsHigh clears RTS.
  bool setDtrLow();
  bool setDtrHigh();
  bool setRtsLow();
  bool setRtsHigh();

  // seconds x 1000 replaces the engines' time-outs for every read kind; for
  // the next read only unless permanent.
  void setTimeout(std::uint32_t seconds, bool permanent);

  // The log sink.
  bool log(std::string_view text);

 private:
  // The time-out of the next read: the engine's, or the configured one.
  std::uint32_t chooseTimeout(std::uint32_t engineTimeoutMs);

  std::uint32_t timeoutMs_ = 0;
  bool useCallerTimeout_ = true;
  bool oneShot_ = false;
};

}  // namespace kv
