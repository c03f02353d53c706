/*
 * Judges and decodes the text a serial target answers with, keeping no state between calls. Marker
 * texts become a status, data lines become bytes handed one at a time to a visitor, and the small
 * extractors cut fixed-size fields out of a reply. Cut positions are clamped to the text, so a
 * short reply yields a shorter field.
 */
#include "protocol/rs232/rs232_replies.h"

#include <algorithm>

#include "frame/hex_text.h"

namespace kv::rs232 {

namespace {
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
}  // namespace

// The first match wins, so the order of the tests is the priority of the faults. An empty marker
// text would match every reply.
STATUS checkReply(std::string_view reply, const ReplyMarkers& markers, bool requireDot) {
  if (contains(reply, markers.checksumError)) return CHECKSUM_ERROR;
  if (contains(reply, markers.writeProtection)) return DEVICE_PROTECTED_1;
  if (contains(reply, markers.readWriteProtection)) return DEVICE_PROTECTED_2;
  if (requireDot && !contains(reply, ".")) return TIMEOUT_ERROR;
  return PASS;
}

WalkEnd walkReadLines(std::string_view reply, OpenLine openLine, const ReadByteVisitor& visit) {
  std::size_t start = 0;  // the text before it has been removed
  for (;;) {
    const std::size_t p = reply.find('=', start);
    if (p == std::string_view::npos) return WalkEnd::allLines;
    // Clamped to `start` too, so an address takes no characters from before the previous "=". In
    // "12=34=56" the second address is read from "34" alone.
    const std::size_t digitsFrom = std::max(start, p >= 4 ? p - 4 : 0);
    std::int64_t address = strtolField(reply.substr(digitsFrom, p - digitsFrom), 16);
    // Signed: the end may lie before the first pair.
    std::int64_t end = 0;
    const std::size_t lf = reply.find('\n', p);
    if (lf != std::string_view::npos) {
      end = static_cast<std::int64_t>(lf);
    } else if (openLine == OpenLine::fails) {
      return WalkEnd::openLine;
    } else {
      end = static_cast<std::int64_t>(reply.size()) - 2;
    }
    // A pair must end before `end`, so the CR is left over. In "0000=AB" CR LF the line feed is at
    // 8: i = 5 is taken, i = 7 stops the loop.
    for (auto i = static_cast<std::int64_t>(p) + 1; i <= end - 2; i += 2) {
      const auto value = strtolField(reply.substr(static_cast<std::size_t>(i), 2), 16);
      if (!visit({address++, static_cast<std::int32_t>(value)})) return WalkEnd::stopped;
    }
    start = p + 1;
  }
}

std::optional<std::uint32_t> expectedReadLength(std::uint32_t count, long bytesPerLine, const ReadLayout& layout) {
  if (bytesPerLine <= 0) return std::nullopt;
  const std::uint64_t l = static_cast<unsigned long>(bytesPerLine);
  const std::uint64_t r = count % l;
  const std::uint64_t k = (count - r) / l;
  // 20 bytes at 16 to a line, echoed, give 39 * 1 + 8 + 30 = 77. The sum is made in 64 bits and
  // capped, since many short lines can exceed 32 bits.
  const std::uint64_t e = (2 * l + 7) * k + (r != 0 ? 2 * r + layout.extraPartialLine : layout.extraFullLines);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(e, UINT32_MAX));
}

std::optional<std::string> blankCheckFailure(std::string_view reply, std::uint32_t page, const BlankLayout& layout) {
  if (reply.size() < layout.minFailLength) return std::nullopt;
  // minFailLength must not lie below addressPos, or substr throws. The echoed layout just fits the
  // address: 21 + 4 = 25.
  return hexN(page, 1) + std::string(reply.substr(layout.addressPos, 4));
}

std::string valueAfterEquals(std::string_view reply) {
  const std::size_t p = reply.find('=');
  if (p == std::string_view::npos) return std::string(reply.substr(0, 2));
  return std::string(reply.substr(p + 1, 2));
}

std::string valueBeforeDot(std::string_view reply) {
  const std::size_t p = reply.find('.');
  if (p == std::string_view::npos) return {};
  // The positions are unsigned: without the test a dot at 0 or 1 would wrap p - 2 around.
  const std::size_t from = p >= 2 ? p - 2 : 0;
  return std::string(reply.substr(from, p - from));
}

std::optional<std::int32_t> securityByte(std::string_view reply) {
  const std::size_t p = reply.find('=');
  if (p == std::string_view::npos) return std::nullopt;
  return static_cast<std::int32_t>(strtolField(reply.substr(p + 1, 2), 16));
}

}  // namespace kv::rs232
