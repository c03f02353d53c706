/*
 * Carries DFU traffic through function pointers taken from a loaded USB module. load has to
 * succeed first: open, read and the two status calls check their pointer and give a fixed result
 * when it is null. The context supplies the driver wrapper, the timeout choice, the error report
 * and the frame log.
 */
#include "comm/usb_port.h"

#include <algorithm>

#include "comm/frame_log.h"

namespace kv {

bool UsbPort::load(platform::Module module) {
  return loadWith(std::move(module), [](const platform::Module& m, UsbEntryPoints& e) {
    return lookUp(m, "OpenUSB", e.open) && lookUp(m, "WriteUSB", e.write) && lookUp(m, "ReadUSB", e.read) &&
           lookUp(m, "DfuGetStatus", e.dfuGetStatus) && lookUp(m, "DfuClearStatus", e.dfuClearStatus) &&
           lookUp(m, "DfuGetState", e.dfuGetState) && lookUp(m, "Close", e.close);
  });
}

bool UsbPort::open(std::int32_t vendorId, std::int32_t productId) {
  const auto open = entryPoints().open;
  // Only a return of exactly 1 counts as open; a null entry point and any other value both end in
  // CANNOT_OPEN_USB.
  if (open != nullptr && context().driver([&] { return open(vendorId, productId); }) == 1) return true;
  context().report.setError(CANNOT_OPEN_USB);
  return false;
}

bool UsbPort::write(const std::string& frame) { return writeText(entryPoints().write, "\n", frame); }

std::int32_t UsbPort::read(std::span<std::uint8_t> buffer, std::int32_t length, std::int32_t engineTimeoutMs) {
  const auto reader = entryPoints().read;
  if (reader == nullptr) return -1;
  const auto timeout = static_cast<std::int32_t>(context().timeout.choose(static_cast<std::uint32_t>(engineTimeoutMs)));
  // Limits the request to what the buffer holds: 100 asked of a 64-byte buffer becomes 64, and a
  // negative length becomes 0.
  const auto asked = static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, std::ssize(buffer)));
  // Caps the driver's count at what was asked; as asked is at least 0, a negative result such as
  // -1 passes through unchanged.
  const std::int32_t got = std::min(context().driver([&] { return reader(buffer.data(), asked, timeout); }), asked);
  context().logFrame("", [&](std::uint32_t n) {
    return usbLine(n, got == -1 ? std::span<const std::uint8_t>{} : buffer.first(static_cast<std::size_t>(asked)));
  });
  return got;
}

std::int32_t UsbPort::dfuGetStatus(std::span<std::uint8_t, 6> record) {
  const auto status = entryPoints().dfuGetStatus;
  return status != nullptr ? context().driver([&] { return status(record.data()); }) : -1;
}

std::int32_t UsbPort::dfuClearStatus() {
  const auto clear = entryPoints().dfuClearStatus;
  // A missing entry point gives 0 here, whereas dfuGetStatus gives -1.
  return clear != nullptr ? context().driver([&] { return clear(); }) : 0;
}

}  // namespace kv
