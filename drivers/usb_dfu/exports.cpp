// The entry points of libKvLibUsbDfu.so (see driver_abi.h): one DFU device
// open at a time, driven through libusb-1.0.
#include <cstring>
#include <memory>

#include "dfu_device.h"
#include "driver_abi.h"

namespace {

// Keeps the one device slot that the C entry points share: OpenUSB fills it, the transfer and
// status calls fail while it is empty, and Close empties it.
std::unique_ptr<kv::dfu::DfuDevice>& device() {
  static std::unique_ptr<kv::dfu::DfuDevice> open;
  return open;
}

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int32_t OpenUSB(int32_t vendorId, int32_t productId) {
  // Released before the ids are checked, so a refused open also leaves no device open.
  device().reset();
  if (vendorId < 0 || vendorId > 0xFFFF || productId < 0 || productId > 0xFFFF) return 0;
  device() = kv::dfu::DfuDevice::open(static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId),
                                      kv::dfu::selectionFromEnvironment());
  return device() ? 1 : 0;
}

KV_EXPORT int32_t WriteUSB(const char* text) {
  if (!device() || text == nullptr) return 0;
  // The transfer size caps the decoded bytes: at 64, a text of 128 digits fits and 130 is refused.
  const auto bytes = kv::dfu::decodeFrame(text, device()->transferSize());
  return bytes && device()->download(*bytes) ? 1 : 0;
}

KV_EXPORT int32_t ReadUSB(uint8_t* buffer, int32_t length, int32_t timeoutMs) {
  // A negative length must stop here, since the cast below would turn -1 into a huge span.
  if (!device() || buffer == nullptr || length < 0) return -1;
  return device()->upload(std::span(buffer, static_cast<std::size_t>(length)), timeoutMs);
}

KV_EXPORT int32_t DfuGetStatus(uint8_t* record) {
  if (!device() || record == nullptr) return -1;
  // The caller must provide room for 6 bytes; no length comes with the pointer.
  return device()->getStatus(std::span<uint8_t, 6>(record, 6));
}

KV_EXPORT int32_t DfuClearStatus(void) { return device() && device()->clearStatus() ? 1 : 0; }

KV_EXPORT int32_t DfuGetState(uint8_t* state) {
  if (!device() || state == nullptr) return -1;
  return device()->getState(*state);
}

KV_EXPORT int32_t Close(void) {
  // Resetting an empty slot does nothing, so closing twice also returns 1.
  device().reset();
  return 1;
}
