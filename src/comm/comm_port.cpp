#include "comm/comm_port.h"

#include <algorithm>
#include <array>

#include "comm/frame_log.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "frame/worker.h"
#include "platform/module.h"

namespace kv {

namespace {

template <class Fn>
bool lookUp(const platform::Module& module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(module.symbol(name));
  return out != nullptr;
}

bool resolveRs232(const platform::Module& m, Rs232EntryPoints& e) {
  lookUp(m, "LastErrorRS232", e.lastError);  // optional: a module may lack it
  return lookUp(m, "OpenRS232", e.open) && lookUp(m, "WriteRS232", e.write) && lookUp(m, "ReadRS232", e.read) &&
         lookUp(m, "Close", e.close) && lookUp(m, "ClearDtr", e.clearDtr) && lookUp(m, "SetDtr", e.setDtr) &&
         lookUp(m, "ClearRts", e.clearRts) && lookUp(m, "SetRts", e.setRts);
}

bool resolveUsb(const platform::Module& m, UsbEntryPoints& e) {
  return lookUp(m, "OpenUSB", e.open) && lookUp(m, "WriteUSB", e.write) && lookUp(m, "ReadUSB", e.read) &&
         lookUp(m, "DfuGetStatus", e.dfuGetStatus) && lookUp(m, "DfuClearStatus", e.dfuClearStatus) &&
         lookUp(m, "DfuGetState", e.dfuGetState) && lookUp(m, "Close", e.close);
}

bool resolveCan(const platform::Module& m, CanEntryPoints& e) {
  return lookUp(m, "OpenCAN", e.open) && lookUp(m, "WriteCAN", e.write) && lookUp(m, "ReadCAN", e.read) &&
         lookUp(m, "UpdateRxFilter", e.updateRxFilter) && lookUp(m, "CloseCAN", e.close);
}

// The entry points of the session's kind, or empty ones for another kind.
const Rs232EntryPoints& rs232() {
  static const Rs232EntryPoints none;
  const auto& s = session();
  return s.hardwareKind == HARDWARE_RS232 ? s.driver.rs232 : none;
}

const UsbEntryPoints& usb() {
  static const UsbEntryPoints none;
  const auto& s = session();
  return s.hardwareKind == HARDWARE_USB ? s.driver.usb : none;
}

const CanEntryPoints& can() {
  static const CanEntryPoints none;
  const auto& s = session();
  return s.hardwareKind == HARDWARE_CAN ? s.driver.can : none;
}

bool lineCall(KvLineFn fn) {
  return fn != nullptr && throughDriver([&] { return fn(); }) == 1;
}

// The frame log: a numbered line, only in debug mode.
template <class Build>
void logFrame(CcommPort& port, std::string_view before, Build build) {
  if (!debugMode()) return;
  std::string line(before);
  line += build(session().frameCounter.fetch_add(1));
  port.log(line);
}

}  // namespace

bool CcommPort::resolveEntryPoints(const platform::Module& module) {
  auto& s = session();
  s.driver = {};
  bool resolved = false;
  switch (s.hardwareKind) {
    case HARDWARE_RS232:
      resolved = resolveRs232(module, s.driver.rs232);
      break;
    case HARDWARE_USB:
      resolved = resolveUsb(module, s.driver.usb);
      break;
    case HARDWARE_CAN:
      resolved = resolveCan(module, s.driver.can);
      break;
    default:
      raiseInt(HARDWARE_NOT_FOUND);
  }
  // Never half a table: an operation finds all of its kind's entry points or
  // none.
  if (!resolved) s.driver = {};
  return resolved;
}

bool CcommPort::openRs232(const std::string& port, std::uint32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                          std::uint8_t stopBits) {
  const auto open = rs232().open;
  if (open != nullptr && throughDriver([&] {
                           return open(port.c_str(), static_cast<std::int32_t>(baud), parity, dataBits, stopBits);
                         }) == 1) {
    return true;
  }
  setError(CANNOT_OPEN_PORT);
  if (const auto why = rs232().lastError; why != nullptr) {
    std::array<char, 256> reason{};
    why(reason.data(), static_cast<std::int32_t>(reason.size()));
    reason.back() = '\0';
    if (reason[0] != '\0') setErrorDetail(port + ": " + reason.data());
  }
  return false;
}

bool CcommPort::openCan(std::int32_t a, std::int32_t b, std::int32_t c) {
  const auto open = can().open;
  if (open != nullptr && throughDriver([&] { return open(a, 0, b, 0, c); }) == 1) return true;
  setError(CANNOT_OPEN_PORT);
  return false;
}

bool CcommPort::openUsb(std::int32_t vendorId, std::int32_t productId) {
  const auto open = usb().open;
  if (open != nullptr && throughDriver([&] { return open(vendorId, productId); }) == 1) return true;
  setError(CANNOT_OPEN_USB);
  return false;
}

bool CcommPort::close() {
  auto& s = session();
  switch (s.hardwareKind) {
    case HARDWARE_RS232:
      if (s.driver.rs232.close != nullptr) throughDriver([&] { return s.driver.rs232.close(); });
      break;
    case HARDWARE_USB:
      if (s.driver.usb.close != nullptr) throughDriver([&] { return s.driver.usb.close(); });
      break;
    case HARDWARE_CAN:
      if (s.driver.can.close != nullptr) throughDriver([&] { return s.driver.can.close(); });
      break;
    default:
      raiseInt(HARDWARE_NOT_FOUND);
  }
  return true;
}

bool CcommPort::write(const std::string& frame) {
  // USB frames go through writeUsb; the serial and CAN writers are the only
  // ones here.
  const auto writer = rs232().write != nullptr ? rs232().write : can().write;
  if (writer == nullptr) return false;
  logFrame(*this, "", [&](std::uint32_t n) { return sentLine(n, frame); });
  return throughDriver([&] { return writer(frame.c_str()); }) == 1;
}

bool CcommPort::writeUsb(const std::string& frame) {
  const auto writer = usb().write;
  if (writer == nullptr) return false;
  logFrame(*this, "\n", [&](std::uint32_t n) { return sentLine(n, frame); });
  return throughDriver([&] { return writer(frame.c_str()); }) == 1;
}

bool CcommPort::read(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t engineTimeoutMs) {
  if (!buffer.empty()) buffer[0] = '\0';
  const auto reader = rs232().read;
  if (reader == nullptr) return false;
  // The serial driver's time-out has 16 bits: a longer one waits the longest
  // it can rather than a wrapped-around short time.
  const auto timeout = static_cast<std::uint16_t>(std::min<std::uint32_t>(chooseTimeout(engineTimeoutMs), 0xFFFF));
  // The driver may store up to KV_READ_MAX_CHARS characters whatever the
  // caller's buffer holds, so it always reads into one of full size.
  std::array<char, KV_READ_BUFFER_SIZE> received{};
  const std::int32_t wanted = std::min<std::int32_t>(count, KV_READ_MAX_CHARS);
  if (throughDriver([&] { return reader(received.data(), wanted, endChar, timeout); }) != 1) return false;
  received.back() = '\0';
  const std::string_view text(received.data());
  if (!buffer.empty()) {
    const std::size_t kept = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), kept, buffer.begin());
    buffer[kept] = '\0';
  }
  logFrame(*this, "", [&](std::uint32_t n) { return receivedLine(n, text); });
  return true;
}

bool CcommPort::readCan(CanMessage& message, std::int32_t engineTimeoutMs) {
  const auto reader = can().read;
  if (reader == nullptr) return false;
  const auto timeout = static_cast<std::int32_t>(chooseTimeout(static_cast<std::uint32_t>(engineTimeoutMs)));
  if (throughDriver([&] { return reader(&message, timeout); }) != 1) return false;
  logFrame(*this, "", [&](std::uint32_t n) { return canLine(n, message); });
  return true;
}

std::int32_t CcommPort::readUsb(std::span<std::uint8_t> buffer, std::int32_t length, std::int32_t engineTimeoutMs) {
  const auto reader = usb().read;
  if (reader == nullptr) return -1;
  const auto timeout = static_cast<std::int32_t>(chooseTimeout(static_cast<std::uint32_t>(engineTimeoutMs)));
  // Never more than the caller's buffer holds.
  const auto asked = static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, std::ssize(buffer)));
  const std::int32_t got = std::min(throughDriver([&] { return reader(buffer.data(), asked, timeout); }), asked);
  logFrame(*this, "", [&](std::uint32_t n) {
    return usbLine(n, got == -1 ? std::span<const std::uint8_t>{} : buffer.first(static_cast<std::size_t>(asked)));
  });
  return got;
}

std::int32_t CcommPort::dfuGetStatus(std::span<std::uint8_t, 6> record) {
  const auto status = usb().dfuGetStatus;
  return status != nullptr ? throughDriver([&] { return status(record.data()); }) : -1;
}

std::int32_t CcommPort::dfuClearStatus() {
  const auto clear = usb().dfuClearStatus;
  return clear != nullptr ? throughDriver([&] { return clear(); }) : 0;
}

bool CcommPort::updateRxFilter(std::int32_t value) {
  const auto update = can().updateRxFilter;
  return update != nullptr && throughDriver([&] { return update(value); }) == 1;
}

bool CcommPort::setDtrLow() { return lineCall(rs232().clearDtr); }
bool CcommPort::setDtrHigh() { return lineCall(rs232().setDtr); }
bool CcommPort::setRtsLow() { return lineCall(rs232().setRts); }
bool CcommPort::setRtsHigh() { return lineCall(rs232().clearRts); }

void CcommPort::setTimeout(std::uint32_t seconds, bool permanent) {
  timeoutMs_ = seconds * 1000;
  useCallerTimeout_ = false;
  oneShot_ = !permanent;
}

bool CcommPort::log(std::string_view text) { return logText(text); }

std::uint32_t CcommPort::chooseTimeout(std::uint32_t engineTimeoutMs) {
  if (useCallerTimeout_) return engineTimeoutMs;
  if (oneShot_) useCallerTimeout_ = true;
  return timeoutMs_;
}

}  // namespace kv
