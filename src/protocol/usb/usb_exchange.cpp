/*
 * Turns the port's raw writes, reads and DFU status requests into the engine's status codes,
 * exceptions and checked uploads.
 */
#include "protocol/usb/usb_exchange.h"

#include <array>
#include <climits>

#include "frame/failure.h"
#include "protocol/usb/usb_layout.h"
#include "protocol/usb/usb_replies.h"

namespace kv::usb {

std::int32_t DfuEngine::memoryOrFlash(const MemoryIndex& memory) {
  return failureAsResult(0, [&] { return memory.current(); });
}

bool DfuEngine::download(const std::string& frame) { return port_.write(frame); }

void DfuEngine::downloadOrThrow(const std::string& frame) {
  if (!download(frame)) report().raise(CANNOT_WRITE_USB);
}

void DfuEngine::requestStatus(int tries, std::uint32_t blankCheckPage) {
  std::array<std::uint8_t, kStatusRecordSize> record{};
  // Raised as it stands when `tries` is 0. askAgain must accept it, or the loop would send no
  // request.
  STATUS judged = CANNOT_READ_USB;
  for (int i = 0; i < tries && askAgain(judged); ++i) {
    // Cleared for each try, so that bytes of an earlier answer are not judged again.
    record.fill(0);
    judged = judgeStatus(port_.dfuGetStatus(record), record);
  }
  if (judged == PASS) return;
  // A DFU device in its error state has to be cleared before it takes further requests, so this
  // precedes the address read below.
  port_.dfuClearStatus();
  if (judged != BLANK_CHECK_FAIL) report().raise(judged);
  report().setError(BLANK_CHECK_FAIL);
  std::array<std::uint8_t, kBlankAddressBytes> address{};
  const std::int32_t got = port_.read(address, kBlankAddressBytes, kBlankAddressTimeoutMs);
  const auto text = blankFailureAddress(blankCheckPage, address, got);
  if (!text) report().raise(TIMEOUT_ERROR);
  setLastResult(*text);
  report().raise(BLANK_CHECK_FAIL);
}

std::optional<std::span<const std::uint8_t>> DfuEngine::upload(std::span<std::uint8_t> buffer, std::uint32_t count,
                                                               std::int32_t timeoutMs) {
  // The port takes a signed length, hence the cap; uploadedBlock still gets the full count.
  const auto length = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  const std::int32_t got = port_.read(buffer, length, timeoutMs);
  return uploadedBlock(buffer, got, count);
}

}  // namespace kv::usb
