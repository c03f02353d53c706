// The communication port: every byte between the library and the target
// travels through one of three transports, one per hardware kind, each owning
// the driver module loaded for it and its resolved entry points. The engines
// are built with the transport of their kind; CcommPort is the facade the
// doors, the driver selection and the on-chip-debug box use. Every transport
// chooses each read's time-out the same way and, in debug mode, logs every
// frame with the session's running number.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "comm/can_port.h"
#include "comm/driver_entry_points.h"
#include "comm/hardware_kind.h"
#include "comm/rs232_port.h"
#include "comm/transport.h"
#include "comm/usb_port.h"

namespace kv {

// The transports of a session and what they share; they live as long as the
// session record, so that an engine built with one never outlives it. Only
// the selected kind's transport has a module loaded.
struct Transports {
  Transports(const Report& report, std::atomic<std::uint32_t>& frameCounter)
      : context{report, frameCounter, timeout}, rs232(context), can(context), usb(context) {}
  Transports(const Transports&) = delete;
  Transports& operator=(const Transports&) = delete;

  ReadTimeout timeout;
  TransportContext context;
  Rs232Port rs232;
  CanPort can;
  UsbPort usb;
  // The code chosen last (1 to 11), and its kind.
  std::int32_t hardwareCode = 0;
  std::int32_t hardwareKind = HARDWARE_NONE;
};

class CcommPort {
 public:
  // A new port starts with the engines' own time-outs.
  explicit CcommPort(Transports& transports) : t_(transports) { t_.timeout.reset(); }
  virtual ~CcommPort() = default;
  CcommPort(const CcommPort&) = delete;
  CcommPort& operator=(const CcommPort&) = delete;

  [[nodiscard]] Transports& transports() const { return t_; }
  [[nodiscard]] std::int32_t hardwareKind() const { return t_.hardwareKind; }
  // The module loaded for the selected kind, if any.
  [[nodiscard]] const platform::Module* module() const;

  // Hands the module to the transport of the selected hardware kind, which
  // resolves its entry points. False (the module unloaded) when it lacks one
  // of them. Throws 13 HARDWARE_NOT_FOUND (as a plain int) for no kind.
  bool resolveEntryPoints(platform::Module module);
  // Unloads the module of every transport.
  void unloadModules();

  bool openRs232(const std::string& port, std::uint32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                 std::uint8_t stopBits) {
    return t_.rs232.open(port, baud, parity, dataBits, stopBits);  // false stores 15
  }
  bool openCan(std::int32_t a, std::int32_t b, std::int32_t c) { return t_.can.open(a, b, c); }  // false stores 15
  bool openUsb(std::int32_t vendorId, std::int32_t productId) { return t_.usb.open(vendorId, productId); }  // 51
  // True; throws 13 (as a plain int) for no kind.
  bool close();

  // A serial or CAN frame, by the transport that has a module.
  bool write(const std::string& frame);
  bool writeUsb(const std::string& frame) { return t_.usb.write(frame); }
  bool read(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t engineTimeoutMs) {
    return t_.rs232.read(buffer, count, endChar, engineTimeoutMs);
  }
  bool readCan(CanMessage& message, std::int32_t engineTimeoutMs) { return t_.can.read(message, engineTimeoutMs); }
  std::int32_t readUsb(std::span<std::uint8_t> buffer, std::int32_t length, std::int32_t engineTimeoutMs) {
    return t_.usb.read(buffer, length, engineTimeoutMs);
  }
  std::int32_t dfuGetStatus(std::span<std::uint8_t, 6> record) { return t_.usb.dfuGetStatus(record); }
  std::int32_t dfuClearStatus() { return t_.usb.dfuClearStatus(); }
  bool updateRxFilter(std::int32_t value) { return t_.can.updateRxFilter(value); }

  // RTS is inverted with respect to DTR: setRtsHigh clears RTS.
  bool setDtrLow() { return t_.rs232.setDtrLow(); }
  bool setDtrHigh() { return t_.rs232.setDtrHigh(); }
  bool setRtsLow() { return t_.rs232.setRtsLow(); }
  bool setRtsHigh() { return t_.rs232.setRtsHigh(); }

  // seconds x 1000 replaces the engines' time-outs for every read kind; for
  // the next read only unless permanent.
  void setTimeout(std::uint32_t seconds, bool permanent) { t_.timeout.set(seconds, permanent); }

  // The log sink.
  bool log(std::string_view text) { return t_.context.report.log(text); }

 private:
  Transports& t_;
};

}  // namespace kv
