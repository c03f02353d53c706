/*
 * Carries the serial engines' traffic: a frame is written to the line, a reply is read into a
 * fixed buffer, and the text is then checked or handed to the image routines. Failures travel in
 * two ways. Reads and marker checks raise, which stores a code and throws, while blank check and
 * synchronisation store the code and return false or nullopt. Callers of the second kind must test
 * the result before using a reply.
 */
#include "protocol/rs232/rs232_exchange.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/hex_text.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv::rs232 {

long SerialEngine::bytesPerLine() const {
  const long lineBytes = strtolField(fetch("rfl").text, 10);
  if (lineBytes <= 0) report().raise(COMMAND_NOT_FOUND);
  return lineBytes;
}

void SerialEngine::send(const std::string& frame) {
  if (!line_.write(frame)) report().raise(CANNOT_WRITE_PORT);
}

bool SerialEngine::trySend(const std::string& frame) {
  if (line_.write(frame)) return true;
  report().setError(CANNOT_WRITE_PORT);
  return false;
}

std::string SerialEngine::receiveInto(std::span<char> buffer, std::int32_t count, char endChar,
                                      std::uint16_t timeoutMs) {
  // A failed read and an empty buffer both give an empty string, which the callers take as nothing
  // received. strnlen bounds the scan if the buffer was filled without a terminator.
  if (buffer.empty() || !line_.read(buffer, count, endChar, timeoutMs)) return {};
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void SerialEngine::checkMarkers(std::string_view reply, std::string_view checksumMarker, bool requireDot) {
  const Command writeProtection = fetch("writeProtection");
  const Command readWriteProtection = fetch("readWriteProtection");
  const STATUS fault = checkReply(reply, {checksumMarker, writeProtection.text, readWriteProtection.text}, requireDot);
  if (fault != PASS) report().raise(fault);
}

std::string SerialEngine::exchangeRead(const std::string& frame, std::uint32_t count, const ReadLayout& layout,
                                       char endChar) {
  // The length is worked out before the send, so an unusable "rfl" entry throws with nothing on
  // the line.
  const auto expected = expectedReadLength(count, bytesPerLine(), layout);
  // The driver takes a signed count; without the cap a larger value would turn negative in the
  // cast.
  const auto replyCount = static_cast<std::int32_t>(std::min<std::uint32_t>(*expected, INT32_MAX));
  send(frame);
  return answered(receive<kReplySize>(replyCount, endChar, kReadTimeoutMs));
}

std::string SerialEngine::answered(std::string reply) const {
  if (reply.empty()) report().raise(TIMEOUT_ERROR);
  if (reply == kReadError) report().raise(READING_ERROR);
  return reply;
}

std::optional<std::string> SerialEngine::blankCheckReply(const std::string& frame, std::uint16_t timeoutMs) {
  if (!trySend(frame)) return std::nullopt;
  std::string reply = receive<kBlankReplySize>(0, kEndLine, timeoutMs);
  // Unlike answered, this path reports the driver's "error" as a time-out too.
  if (!reply.empty() && reply != kReadError) return reply;
  report().setError(TIMEOUT_ERROR);
  return std::nullopt;
}

bool SerialEngine::blankResult(std::string_view reply, std::uint32_t page, const BlankLayout& layout) {
  const auto failure = blankCheckFailure(reply, page, layout);
  if (!failure) return true;
  report().setError(BLANK_CHECK_FAIL);
  setLastResult(*failure);
  return false;
}

void SerialEngine::storeReadReply(const Image& image, std::int32_t bufferOffset, std::string_view reply,
                                  const std::optional<AddressWindow>& window) {
  storeReadBytes(image.buffer, reply, bufferOffset, window);
}

void SerialEngine::verifyReadReply(const Image& image, std::int32_t bufferOffset, std::string_view reply,
                                   const std::optional<AddressWindow>& window) {
  const auto difference = firstDifference(image.buffer, reply, bufferOffset, window);
  if (!difference) return;
  // The result is set first because raise throws. An offset of 0x123 is stored as "00123".
  setLastResult(hexN(static_cast<std::uint32_t>(*difference), 5));
  report().raise(VERIFY_FAIL);
}

bool SerialEngine::syncWithTarget() {
  try {
    const Command sync = fetch("sync");
    if (!trySend(sync.text)) return false;
    // The first character of the sync text doubles as the end character: for "U" the read is given
    // 'U', and the sync succeeds if the text received is exactly "U".
    const char end = sync.text.empty() ? kEndNone : sync.text.front();
    // Nothing received is no echo, even of an empty sync text.
    const std::string echo = receive<kSyncReplySize>(0, end, kSyncTimeoutMs);
    if (!echo.empty() && echo == sync.text) return true;
    report().setError(TIMEOUT_ERROR);
    return false;
  } catch (...) {
    // A failed look-up of "sync" ends here, so the caller sees false and no exception.
    return false;
  }
}

}  // namespace kv::rs232
