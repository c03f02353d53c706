// The serial-line CAN adapter module's exported functions (driver_abi.h has
// the contract). The module serves one adapter at a time.
//
// OpenCAN(a, 0, b, 0, c):
//   a  the serial line: its number n names /dev/ttyUSBn (COMn on Windows), or the path that
//      KVISP_CAN_SERIAL_DEVICE gives with its "%d" replaced by n (a path
//      without "%d" is used as it stands);
//   b  the bus bit rate: the adapter's code 0 to 8, or kbit/s (10, 20, 50,
//      100, 125, 250, 500, 800, 1000);
//   c  flags: bit 0 sends frames with 29-bit identifiers.
// The line runs at 115200 baud, or at KVISP_CAN_SERIAL_BAUD.
// ReadCAN's record: flags bit 0 a 29-bit identifier, bit 1 a remote frame.
// UpdateRxFilter(value): only identifiers value x 16 to value x 16 + 15 pass.
#include <cstdlib>
#include <string>

#include "can_adapter.h"
#include "driver_abi.h"
#include "module_export.h"

namespace {

kv::canserial::SerialCanAdapter& adapter() {
  static kv::canserial::SerialCanAdapter instance;
  return instance;
}

#ifdef _WIN32
constexpr const char* kDefaultDevice = "COM%d";
#else
constexpr const char* kDefaultDevice = "/dev/ttyUSB%d";
#endif

std::string devicePath(std::int32_t port) {
  const char* pattern = std::getenv("KVISP_CAN_SERIAL_DEVICE");
  std::string path = pattern != nullptr && *pattern != '\0' ? pattern : kDefaultDevice;
  if (const auto at = path.find("%d"); at != std::string::npos) path.replace(at, 2, std::to_string(port));
  return path;
}

std::int32_t lineBaud() {
  const char* text = std::getenv("KVISP_CAN_SERIAL_BAUD");
  if (text == nullptr || *text == '\0') return 115200;
  char* end = nullptr;
  const long baud = std::strtol(text, &end, 10);
  return *end == '\0' && baud > 0 && baud <= 4'000'000 ? static_cast<std::int32_t>(baud) : 0;
}

}  // namespace

KV_EXPORT int32_t OpenCAN(int32_t a, int32_t /*zero1*/, int32_t b, int32_t /*zero2*/, int32_t c) {
  const auto code = kv::canserial::bitRateCode(b);
  if (a < 0 || !code) return 0;
  return adapter().open({devicePath(a), lineBaud(), *code, (c & 1) != 0}) ? 1 : 0;
}

KV_EXPORT int32_t WriteCAN(const char* text) {
  if (text == nullptr) return 0;
  return adapter().send(text) ? 1 : 0;
}

KV_EXPORT int32_t ReadCAN(KvCanMessage* message, int32_t timeoutMs) {
  if (message == nullptr || timeoutMs < 0) return 0;
  return adapter().receive(*message, std::chrono::milliseconds(timeoutMs)) ? 1 : 0;
}

KV_EXPORT int32_t UpdateRxFilter(int32_t value) {
  if (value < 0) return 0;
  return adapter().setFilter(static_cast<std::uint32_t>(value)) ? 1 : 0;
}

KV_EXPORT int32_t CloseCAN(void) {
  adapter().close();
  return 1;
}
