/*
 * Carries CAN frames through the functions resolved from a loaded module. Until loading succeeds
 * the table holds only null pointers, so opening, sending, reading and setting the filter return
 * false without reaching a driver. Sending uses the shared text writer, which logs before the
 * call, while a received record is logged only after the driver reports success.
 */
#include "comm/can_port.h"

#include "comm/frame_log.h"

namespace kv {

bool CanPort::load(platform::Module module) {
  return loadWith(std::move(module), [](const platform::Module& m, CanEntryPoints& e) {
    return lookUp(m, "OpenCAN", e.open) && lookUp(m, "WriteCAN", e.write) && lookUp(m, "ReadCAN", e.read) &&
           lookUp(m, "UpdateRxFilter", e.updateRxFilter) && lookUp(m, "CloseCAN", e.close);
  });
}

bool CanPort::open(std::int32_t a, std::int32_t b, std::int32_t c) {
  const auto open = entryPoints().open;
  if (open != nullptr && context().driver([&] { return open(a, 0, b, 0, c); }) == 1) return true;
  context().report.setError(CANNOT_OPEN_PORT);
  return false;
}

bool CanPort::write(const std::string& frame) { return writeText(entryPoints().write, "", frame); }

bool CanPort::read(CanMessage& message, std::int32_t engineTimeoutMs) {
  const auto reader = entryPoints().read;
  if (reader == nullptr) return false;
  // A one-time configured time-out is used up here even if the read then fails, because choose
  // runs before the driver call.
  const auto timeout = static_cast<std::int32_t>(context().timeout.choose(static_cast<std::uint32_t>(engineTimeoutMs)));
  if (context().driver([&] { return reader(&message, timeout); }) != 1) return false;
  context().logFrame("", [&](std::uint32_t n) { return canLine(n, message); });
  return true;
}

bool CanPort::updateRxFilter(std::int32_t value) {
  const auto update = entryPoints().updateRxFilter;
  return update != nullptr && context().driver([&] { return update(value); }) == 1;
}

}  // namespace kv
