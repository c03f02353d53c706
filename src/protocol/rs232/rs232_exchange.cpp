#include "protocol/rs232/rs232_exchange.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "comm/comm_port.h"
#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "protocol/fetch_command.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv::rs232 {

Command fetch(std::string_view name) {
  Command command;
  fetchCommand(name, command.text, command.replyLength);
  return command;
}

long bytesPerLine() {
  const long lineBytes = strtolField(fetch("rfl").text, 10);
  if (lineBytes <= 0) raise(COMMAND_NOT_FOUND);
  return lineBytes;
}

void send(const std::string& frame) {
  if (!requirePort().write(frame)) raise(CANNOT_WRITE_PORT);
}

bool trySend(const std::string& frame) {
  if (requirePort().write(frame)) return true;
  setError(CANNOT_WRITE_PORT);
  return false;
}

std::string receiveInto(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t timeoutMs) {
  if (buffer.empty() || !requirePort().read(buffer, count, endChar, timeoutMs)) return {};
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void checkMarkers(std::string_view reply, std::string_view checksumMarker, bool requireDot) {
  const Command writeProtection = fetch("writeProtection");
  const Command readWriteProtection = fetch("readWriteProtection");
  const STATUS fault = checkReply(reply, {checksumMarker, writeProtection.text, readWriteProtection.text}, requireDot);
  if (fault != PASS) raise(fault);
}

std::int32_t currentBufferIndex() {
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  return host::Drev(env).device().currentBufferIdx();
}

std::string exchangeRead(const std::string& frame, std::uint32_t count, const ReadLayout& layout, char endChar) {
  const auto expected = expectedReadLength(count, bytesPerLine(), layout);
  const auto replyCount = static_cast<std::int32_t>(std::min<std::uint32_t>(*expected, INT32_MAX));
  send(frame);
  return answered(receive<kReplySize>(replyCount, endChar, kReadTimeoutMs));
}

std::string usable(std::optional<std::string> frame) {
  if (!frame) raise(COMMAND_NOT_FOUND);
  return std::move(*frame);
}

std::string answered(std::string reply) {
  if (reply.empty()) raise(TIMEOUT_ERROR);
  if (reply == kReadError) raise(READING_ERROR);
  return reply;
}

std::optional<std::string> blankCheckReply(const std::string& frame, std::uint16_t timeoutMs) {
  if (!trySend(frame)) return std::nullopt;
  std::string reply = receive<kBlankReplySize>(0, kEndLine, timeoutMs);
  if (!reply.empty() && reply != kReadError) return reply;
  setError(TIMEOUT_ERROR);
  return std::nullopt;
}

bool blankResult(Cprotocol& engine, std::string_view reply, std::uint32_t page, const BlankLayout& layout) {
  const auto failure = blankCheckFailure(reply, page, layout);
  if (!failure) return true;
  setError(BLANK_CHECK_FAIL);
  engine.setLastResult(*failure);
  return false;
}

void storeReadReply(std::int32_t bufferOffset, std::string_view reply, const std::optional<AddressWindow>& window) {
  storeReadBytes(session().nativeBuffer, reply, bufferOffset, window);
}

void verifyReadReply(Cprotocol& engine, std::int32_t bufferOffset, std::string_view reply,
                     const std::optional<AddressWindow>& window) {
  const auto difference = firstDifference(session().nativeBuffer, reply, bufferOffset, window);
  if (!difference) return;
  engine.setLastResult(hexN(static_cast<std::uint32_t>(*difference), 5));
  raise(VERIFY_FAIL);
}

bool syncWithTarget() {
  try {
    const Command sync = fetch("sync");
    if (!trySend(sync.text)) return false;
    const char end = sync.text.empty() ? kEndNone : sync.text.front();
    // Nothing received is no echo, even of an empty sync text.
    const std::string echo = receive<kSyncReplySize>(0, end, kSyncTimeoutMs);
    if (!echo.empty() && echo == sync.text) return true;
    setError(TIMEOUT_ERROR);
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace kv::rs232
