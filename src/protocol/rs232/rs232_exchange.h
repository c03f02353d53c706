// What both serial families do the same way around their frames: command
// look-ups, sending, receiving, the marker check and the synchronisation.
// The base of the serial engines, built with the serial line; internal to
// them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comm/rs232_port.h"
#include "protocol/cprotocol.h"
#include "protocol/rs232/rs232_read_data.h"
#include "protocol/rs232/rs232_replies.h"

namespace kv::rs232 {

class SerialEngine : public Cprotocol {
 public:
  SerialEngine(Rs232Port& line, const CommandTable& commands, const Report& report)
      : Cprotocol(commands, report), line_(line) {}

 protected:
  // The number held by "rfl", the data bytes of one reply line; an entry that
  // is not a positive number stores 14 COMMAND_NOT_FOUND and throws it.
  long bytesPerLine() const;

  // Writes the frame; a failed write stores 17 CANNOT_WRITE_PORT and throws it.
  void send(const std::string& frame);
  // The same, reporting the failure by the result.
  bool trySend(const std::string& frame);

  // One read into the buffer: the text received (cut to the buffer,
  // terminator included), empty when nothing came.
  std::string receiveInto(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t timeoutMs);
  // The same into a fixed buffer of N characters.
  template <std::size_t N>
  std::string receive(std::int32_t count, char endChar, std::uint16_t timeoutMs) {
    std::array<char, N> buffer{};
    return receiveInto(buffer, count, endChar, timeoutMs);
  }

  // Fetches both protection markers (every time: a table without one fails
  // every checked reply with 14), then stores and throws the fault the reply
  // reports, if any.
  void checkMarkers(std::string_view reply, std::string_view checksumMarker, bool requireDot);

  // The reply of a command or read, or a failure stored and thrown: nothing
  // received 4 TIMEOUT_ERROR, the driver's "error" 5 READING_ERROR.
  std::string answered(std::string reply) const;

  // Sends a blank-check record and receives its reply: nullopt with the code
  // stored when the write fails (17) or nothing or "error" comes back (4).
  std::optional<std::string> blankCheckReply(const std::string& frame, std::uint16_t timeoutMs);

  // A checked blank-check reply: true for a blank range; otherwise 28
  // BLANK_CHECK_FAIL stored, the first non-blank address in the engine's
  // result, false.
  bool blankResult(std::string_view reply, std::uint32_t page, const BlankLayout& layout);

  // The read exchange of both families: sends the read record and receives
  // the reply the layout gives for `count` bytes, with the end character; the
  // reply is `answered`, so a read never passes for data it did not get.
  std::string exchangeRead(const std::string& frame, std::uint32_t count, const ReadLayout& layout, char endChar);

  // The data lines of a read reply into the image, or compared with it (the
  // first difference stores 26 VERIFY_FAIL with its buffer offset as five
  // hexadecimal digits in the engine's result, and throws). Without a window
  // every byte the target sent counts.
  static void storeReadReply(const Image& image, std::int32_t bufferOffset, std::string_view reply,
                             const std::optional<AddressWindow>& window);
  void verifyReadReply(const Image& image, std::int32_t bufferOffset, std::string_view reply,
                       const std::optional<AddressWindow>& window);

  // Sends "sync" and waits for its echo; false with the code stored.
  bool syncWithTarget();

 private:
  Rs232Port& line_;
};

// The driver's report of a failed read.
inline constexpr std::string_view kReadError = "error";

}  // namespace kv::rs232
