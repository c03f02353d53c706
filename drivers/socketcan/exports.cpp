// The SocketCAN module's exported functions (driver_abi.h has the contract),
// built under each CAN interface module's name: every CAN interface with a
// kernel driver is reached the same way. The module serves one interface at
// a time.
//
// OpenCAN(a, 0, b, 0, c):
//   a  the interface: its number n names "can<n>", or the name that
//      KVISP_SOCKETCAN_INTERFACE gives with its "%d" replaced by n
//      ("vcan%d" for a virtual bus; a name without "%d" as it stands);
//   b  the bit rate: not used, the kernel's interface has its own
//      ("ip link set can0 type can bitrate 500000");
//   c  flags: bit 0 sends frames with 29-bit identifiers.
// ReadCAN's record: flags bit 0 a 29-bit identifier, bit 1 a remote frame.
// UpdateRxFilter(value): only identifiers value x 16 to value x 16 + 15 pass
// (a CAN_RAW_FILTER on the socket).
#include <cstdlib>

#include "can_raw_port.h"
#include "driver_abi.h"

namespace {

kv::socketcan::CanRawPort& port() {
  static kv::socketcan::CanRawPort instance;
  return instance;
}

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int32_t OpenCAN(int32_t a, int32_t /*zero1*/, int32_t /*b*/, int32_t /*zero2*/, int32_t c) {
  if (a < 0) return 0;
  const auto name = kv::socketcan::interfaceName(a, std::getenv("KVISP_SOCKETCAN_INTERFACE"));
  return port().open(name, (c & 1) != 0) ? 1 : 0;
}

KV_EXPORT int32_t WriteCAN(const char* text) {
  if (text == nullptr) return 0;
  return port().send(text) ? 1 : 0;
}

KV_EXPORT int32_t ReadCAN(KvCanMessage* message, int32_t timeoutMs) {
  if (message == nullptr || timeoutMs < 0) return 0;
  return port().receive(*message, std::chrono::milliseconds(timeoutMs)) ? 1 : 0;
}

KV_EXPORT int32_t UpdateRxFilter(int32_t value) {
  if (value < 0) return 0;
  return port().setFilter(static_cast<std::uint32_t>(value)) ? 1 : 0;
}

KV_EXPORT int32_t CloseCAN(void) {
  port().close();
  return 1;
}
