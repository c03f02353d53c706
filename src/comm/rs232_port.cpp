/*
 * Drives a serial line through the loaded module's functions and turns their result codes into
 * true or false. Each call tests its function pointer first, so without a module it fails instead
 * of calling through null. A reply goes into a full-size local buffer, is cut to fit the caller's,
 * and is logged uncut.
 */
#include "comm/rs232_port.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "comm/frame_log.h"

namespace kv {

bool Rs232Port::load(platform::Module module) {
  return loadWith(std::move(module), [](const platform::Module& m, Rs232EntryPoints& e) {
    lookUp(m, "LastErrorRS232", e.lastError);  // optional: a module may lack it
    return lookUp(m, "OpenRS232", e.open) && lookUp(m, "WriteRS232", e.write) && lookUp(m, "ReadRS232", e.read) &&
           lookUp(m, "Close", e.close) && lookUp(m, "ClearDtr", e.clearDtr) && lookUp(m, "SetDtr", e.setDtr) &&
           lookUp(m, "ClearRts", e.clearRts) && lookUp(m, "SetRts", e.setRts);
  });
}

bool Rs232Port::open(const std::string& port, std::uint32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                     std::uint8_t stopBits) {
  const auto open = entryPoints().open;
  if (open != nullptr && context().driver([&] {
        return open(port.c_str(), static_cast<std::int32_t>(baud), parity, dataBits, stopBits);
      }) == 1) {
    return true;
  }
  context().report.setError(CANNOT_OPEN_PORT);
  if (const auto why = entryPoints().lastError; why != nullptr) {
    std::array<char, 256> reason{};
    why(reason.data(), static_cast<std::int32_t>(reason.size()));
    // Ends the text even if the module filled the whole array, since it is read as a C string
    // next. Port /dev/ttyS0 with reason busy gives the detail "/dev/ttyS0: busy".
    reason.back() = '\0';
    if (reason[0] != '\0') context().report.setErrorDetail(port + ": " + reason.data());
  }
  return false;
}

bool Rs232Port::write(const std::string& frame) { return writeText(entryPoints().write, "", frame); }

bool Rs232Port::read(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t engineTimeoutMs) {
  // Done before the first exit, so a failed read cannot leave an earlier reply behind.
  if (!buffer.empty()) buffer[0] = '\0';
  const auto reader = entryPoints().read;
  if (reader == nullptr) return false;
  // The serial driver's time-out has 16 bits: a longer one waits the longest
  // it can rather than a wrapped-around short time.
  const auto timeout =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(context().timeout.choose(engineTimeoutMs), 0xFFFF));
  // The driver may store up to KV_READ_MAX_CHARS characters whatever the
  // caller's buffer holds, so it always reads into one of full size.
  std::array<char, KV_READ_BUFFER_SIZE> received{};
  // Only the upper end is limited: 5000 becomes 4096, while 0 passes unchanged and leaves the end
  // character to stop the read.
  const std::int32_t wanted = std::min<std::int32_t>(count, KV_READ_MAX_CHARS);
  if (context().driver([&] { return reader(received.data(), wanted, endChar, timeout); }) != 1) return false;
  received.back() = '\0';
  // The length runs to the first zero byte, so a reply containing one ends there in both buffer
  // and log.
  const std::string_view text(received.data());
  if (!buffer.empty()) {
    // One place is kept for the terminator: 10 characters into an 8-byte buffer keep 7, and the
    // read still returns true.
    const std::size_t kept = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), kept, buffer.begin());
    buffer[kept] = '\0';
  }
  context().logFrame("", [&](std::uint32_t n) { return receivedLine(n, text); });
  return true;
}

bool Rs232Port::lineCall(KvLineFn fn) {
  return fn != nullptr && context().driver([&] { return fn(); }) == 1;
}

bool Rs232Port::setDtrLow() { return lineCall(entryPoints().clearDtr); }
bool Rs232Port::setDtrHigh() { return lineCall(entryPoints().setDtr); }
bool Rs232Port::setRtsLow() { return lineCall(entryPoints().setRts); }
bool Rs232Port::setRtsHigh() { return lineCall(entryPoints().clearRts); }

}  // namespace kv
