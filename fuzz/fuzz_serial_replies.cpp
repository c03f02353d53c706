// Any bytes as a serial boot loader's reply: the marker check of both
// families, and the data lines of a read walked, stored into and compared
// with a small native buffer, with and without the I series' address window.
// Nothing may be read past the reply nor written past the buffer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "host/native_buffer.h"
#include "protocol/rs232/rs232_read_data.h"
#include "protocol/rs232/rs232_replies.h"
#include "support/ground.h"

using namespace kv;
using namespace kv::rs232;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The port hands the engines a zero-terminated text of at most 4095 characters.
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  reply = reply.substr(0, std::min(reply.find('\0'), std::size_t{4095}));

  (void)checkReply(reply, {"X", "P", "L"}, true);
  (void)blankCheckFailure(reply, 3, kEchoedBlank);
  (void)blankCheckFailure(reply, 3, kBareBlank);
  (void)valueAfterEquals(reply);
  (void)valueBeforeDot(reply);
  (void)securityByte(reply);

  // A page of 0x100 bytes at offset 0x100 of a buffer of 0x300.
  std::vector<std::int32_t> elements(0x300, 0xFF);
  static test::Ground ground;
  NativeBuffer buffer(ground.java);
  buffer.attachForTest(elements);
  const std::int64_t pageOffset = 0x100;
  for (const auto openLine : {OpenLine::fails, OpenLine::endsTwoBeforeEnd}) {
    (void)walkReadLines(reply, openLine, [](const ReadByte&) { return true; });
  }
  for (const auto& window : {std::optional<AddressWindow>{}, std::optional<AddressWindow>{{0x10, 0xFF}}}) {
    try {
      storeReadBytes(buffer, reply, pageOffset, window);
    } catch (const Failure&) {
    }
    try {
      (void)firstDifference(buffer, reply, pageOffset, window);
    } catch (const Failure&) {
    }
  }
  return 0;
}
