// The serial module's exported functions (see driver_abi.h for the contract).
// The module serves one line at a time.
#include <algorithm>
#include <span>
#include <string>

#include "driver_abi.h"
#include "module_export.h"
#include "platform_line.h"

namespace {

// Built on first use and shared by all the exports, so the line one call opens is the line the
// next ones use.
kv::rs232::SerialLine& line() {
  static kv::rs232::SerialLine instance;
  return instance;
}

}  // namespace

KV_EXPORT int32_t OpenRS232(const char* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  // The braces fill LineSettings by position, so this order must match its fields.
  return line().open(port, {baud, parity, dataBits, stopBits}) ? 1 : 0;
}

KV_EXPORT int32_t WriteRS232(const char* text) {
  // A string_view cannot be made from a null pointer. The text ends at its first zero byte, so
  // that byte cannot be sent.
  if (text == nullptr) return 0;
  return line().write(text) ? 1 : 0;
}

KV_EXPORT int32_t ReadRS232(char* buffer, int32_t count, char endChar, uint16_t timeoutMs) {
  if (buffer == nullptr) return 0;
  const std::size_t got =
      line().read(std::span<char>(buffer, KV_READ_MAX_CHARS), count, endChar, std::chrono::milliseconds(timeoutMs));
  // The buffer needs one byte beyond the most characters the read may store. A read that times out
  // after some characters still returns 1.
  buffer[got] = '\0';
  return got > 0 ? 1 : 0;
}

KV_EXPORT int32_t ClearDtr(void) { return line().setModemLines(kv::rs232::kDtrLine, false) ? 1 : 0; }
KV_EXPORT int32_t SetDtr(void) { return line().setModemLines(kv::rs232::kDtrLine, true) ? 1 : 0; }
KV_EXPORT int32_t ClearRts(void) { return line().setModemLines(kv::rs232::kRtsLine, false) ? 1 : 0; }
KV_EXPORT int32_t SetRts(void) { return line().setModemLines(kv::rs232::kRtsLine, true) ? 1 : 0; }

KV_EXPORT int32_t LastErrorRS232(char* buffer, int32_t size) {
  const std::string& reason = line().failure();
  // Without a usable buffer the full length is returned, so a caller can ask for it first and add
  // one for the terminator. With size 8, "no port named" becomes "no port" and 7 is returned.
  if (buffer == nullptr || size <= 0) return static_cast<int32_t>(reason.size());
  const std::size_t kept = std::min(reason.size(), static_cast<std::size_t>(size) - 1);
  std::copy_n(reason.begin(), kept, buffer);
  buffer[kept] = '\0';
  return static_cast<int32_t>(kept);
}

KV_EXPORT int32_t Close(void) {
  line().close();
  return 1;
}
