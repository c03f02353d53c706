// The bytes of a parsed read reply against the native buffer: stored, or
// compared. Addresses come from the target, so each is checked before use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/native_buffer.h"
#include "protocol/rs232/rs232_replies.h"

namespace kv::rs232 {

// The inclusive address range a reply is filtered by (I series).
struct AddressWindow {
  std::int64_t low;
  std::int64_t high;
  [[nodiscard]] bool holds(std::int64_t address) const { return low <= address && address <= high; }
};

// Walks the reply's data lines (a line without line feed fails the walk)
// and writes each byte to buffer[bufferOffset + address]. With a window,
// only the bytes inside it. Without one every byte is taken, and an address
// outside the buffer stores 27 WRONG_TARGET_REPLY and throws it (the bytes
// before it are written). A walk that met an unterminated line then throws
// 27 too.
void storeReadBytes(NativeBuffer& buffer, std::string_view reply, std::int64_t bufferOffset,
                    const std::optional<AddressWindow>& window);

// Walks the reply's data lines (a line without line feed ends two characters
// before the end of the text) and gives the buffer offset of the first byte
// that differs from the buffer, among those inside the window (every byte
// without one); nullopt when none does. Without a window an address outside
// the buffer stores and throws 27.
std::optional<std::int64_t> firstDifference(const NativeBuffer& buffer, std::string_view reply,
                                            std::int64_t bufferOffset, const std::optional<AddressWindow>& window);

// Every address of [low, high] has a byte among the reply's data lines. A
// reply that leaves one out (a stale answer to an earlier read, a line lost
// on the way) must not pass for the asked range.
bool coversRange(std::string_view reply, std::int64_t low, std::int64_t high);

}  // namespace kv::rs232
