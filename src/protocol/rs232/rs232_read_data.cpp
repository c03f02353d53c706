/*
 * Applies the data bytes of a read reply to an image buffer. One line walker feeds the bytes to a
 * callback that stores them, compares them or ticks them off, and the callback's result tells the
 * walker whether to go on. Storing and comparing share one rule for turning a target address into
 * a buffer offset, so both accept the same bytes for the same window.
 */
#include "protocol/rs232/rs232_read_data.h"

#include <vector>

#include "frame/report.h"

namespace kv::rs232 {

namespace {

// The buffer offset of a byte, or nullopt when the reply filters it out.
std::optional<std::size_t> place(const NativeBuffer& buffer, const ReadByte& byte, std::int64_t bufferOffset,
                                 const std::optional<AddressWindow>& window) {
  // With a window, bytes outside it are skipped silently. Address 0x20 with buffer offset 0x10000
  // lands at 0x10020.
  if (window) {
    if (!window->holds(byte.address)) return std::nullopt;
    // The caller's range: the buffer's own check applies.
    return static_cast<std::size_t>(bufferOffset + byte.address);
  }
  const std::int64_t offset = bufferOffset + byte.address;
  // Negative values are ruled out before the cast, which would turn them into huge offsets.
  // Without a window a byte that does not fit is an error, not something to skip.
  if (byte.address < 0 || offset < 0 || !buffer.contains(static_cast<std::size_t>(offset), 1)) {
    buffer.report().raise(WRONG_TARGET_REPLY);
  }
  return static_cast<std::size_t>(offset);
}

}  // namespace

void storeReadBytes(NativeBuffer& buffer, std::string_view reply, std::int64_t bufferOffset,
                    const std::optional<AddressWindow>& window) {
  const WalkEnd end = walkReadLines(reply, OpenLine::fails, [&](const ReadByte& byte) {
    if (const auto offset = place(buffer, byte, bufferOffset, window)) buffer.set(*offset, byte.value);
    return true;
  });
  if (end == WalkEnd::openLine) buffer.report().raise(WRONG_TARGET_REPLY);
}

std::optional<std::int64_t> firstDifference(const NativeBuffer& buffer, std::string_view reply,
                                            std::int64_t bufferOffset, const std::optional<AddressWindow>& window) {
  std::optional<std::int64_t> difference;
  walkReadLines(reply, OpenLine::endsTwoBeforeEnd, [&](const ReadByte& byte) {
    const auto offset = place(buffer, byte, bufferOffset, window);
    if (offset && buffer.at(*offset) != byte.value) difference = static_cast<std::int64_t>(*offset);
    // Returning false at the first mismatch stops the walk, so the offset kept is that of the
    // earliest difference in reply order.
    return !difference;
  });
  return difference;
}

bool coversRange(std::string_view reply, std::int64_t low, std::int64_t high) {
  // An empty range counts as covered, and the early return keeps the vector size below from being
  // computed from a negative length.
  if (high < low) return true;
  std::vector<bool> seen(static_cast<std::size_t>(high - low + 1), false);
  std::size_t missing = seen.size();
  walkReadLines(reply, OpenLine::endsTwoBeforeEnd, [&](const ReadByte& byte) {
    // The flags make a repeated address count once: for 0x10 to 0x13, four distinct addresses must
    // appear, in whatever order.
    if (byte.address >= low && byte.address <= high && !seen[static_cast<std::size_t>(byte.address - low)]) {
      seen[static_cast<std::size_t>(byte.address - low)] = true;
      --missing;
    }
    return missing != 0;
  });
  return missing == 0;
}

}  // namespace kv::rs232
