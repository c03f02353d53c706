/*
 * Translates between the adapter's text lines and KvCanMessage. Incoming bytes go through
 * ReplySplitter::feed, whose completed lines parseReply sorts by kind; outgoing frames go through
 * parseEngineFrame and then transmitCommand. The parsers consume their text from the front with
 * takeHex and reject a frame with anything left over. The splitter's unfinished line is the only
 * state.
 */
#include "can_lines.h"

#include <array>
#include <utility>

namespace kv::canserial {

namespace {

constexpr std::array<std::pair<std::int32_t, int>, 9> kRates = {{
    {10, 0},
    {20, 1},
    {50, 2},
    {100, 3},
    {125, 4},
    {250, 5},
    {500, 6},
    {800, 7},
    {1000, 8},
}};

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of exactly `digits` hexadecimal digits at the front of `text`,
// which are then taken off it.
std::optional<std::uint32_t> takeHex(std::string_view& text, std::size_t digits) {
  // On failure `text` is left as it was, since the digits are taken off only after all have been
  // read. Eight digits are the most that fit the 32-bit value.
  if (text.size() < digits) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = digitValue(text[i]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  text.remove_prefix(digits);
  return value;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  // Writes the highest digit first and drops bits above the width: 0x1A with 3 digits gives "01A".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xFU];
}

std::optional<KvCanMessage> parseFrameLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char kind = line.front();
  const bool extended = kind == 'T' || kind == 'R';
  const bool remote = kind == 'r' || kind == 'R';
  if (kind != 't' && kind != 'T' && !remote) return std::nullopt;
  line.remove_prefix(1);
  const auto id = takeHex(line, extended ? 8 : 3);
  const auto length = takeHex(line, 1);
  // Three digits can spell up to FFF, so the 11-bit range needs its own check. The length limit
  // also keeps the data loop inside eight bytes.
  if (!id || !length || *length > 8 || *id > (extended ? 0x1FFFFFFFU : 0x7FFU)) return std::nullopt;
  KvCanMessage frame{};
  frame.id = *id;
  frame.length = static_cast<std::uint8_t>(*length);
  frame.flags = static_cast<std::uint8_t>((extended ? kExtendedFrame : 0) | (remote ? kRemoteFrame : 0));
  // A remote frame keeps its stated length but has no data digits to read. "t1232AABB" gives id
  // 0x123, length 2 and data AA BB.
  if (!remote) {
    for (std::uint32_t i = 0; i < *length; ++i) {
      const auto byte = takeHex(line, 2);
      if (!byte) return std::nullopt;
      frame.data[i] = static_cast<std::uint8_t>(*byte);
    }
  }
  // A time stamp, or nothing.
  if (line.size() == 4 && takeHex(line, 4)) return frame;
  if (!line.empty()) return std::nullopt;
  return frame;
}

}  // namespace

std::optional<int> bitRateCode(std::int32_t value) {
  // Codes and rates cannot be confused, as the lowest rate is 10: 5 and 250 both give 5, while 9
  // gives nullopt.
  if (value >= 0 && value <= 8) return value;
  for (const auto& [rate, code] : kRates) {
    if (rate == value) return code;
  }
  return std::nullopt;
}

std::optional<KvCanMessage> parseEngineFrame(std::string_view text) {
  const auto id = takeHex(text, 3);
  const auto length = takeHex(text, 2);
  // By now `text` holds the data digits alone: "12302AABB" leaves "AABB", 4 characters for length
  // 2.
  if (!id || !length || *id > 0x7FF || *length > 8 || text.size() != 2 * *length) return std::nullopt;
  KvCanMessage frame{};
  frame.id = *id;
  frame.length = static_cast<std::uint8_t>(*length);
  for (std::uint32_t i = 0; i < *length; ++i) {
    const auto byte = takeHex(text, 2);
    if (!byte) return std::nullopt;
    frame.data[i] = static_cast<std::uint8_t>(*byte);
  }
  return frame;
}

std::string transmitCommand(const KvCanMessage& frame, bool extended) {
  std::string line(1, extended ? 'T' : 't');
  appendHex(line, frame.id, extended ? 8 : 3);
  // The clamp keeps the loop within eight data bytes and the length digit in step with the data
  // sent.
  const std::uint32_t length = frame.length > 8 ? 8U : frame.length;
  appendHex(line, length, 1);
  for (std::uint32_t i = 0; i < length; ++i) appendHex(line, frame.data[i], 2);
  return line;
}

Reply parseReply(std::string_view line) {
  Reply reply;
  if (line.empty()) {
    reply.kind = ReplyKind::done;
  } else if (line == std::string_view(&kRefused, 1)) {
    reply.kind = ReplyKind::refused;
  } else if (line == "z" || line == "Z") {
    reply.kind = ReplyKind::transmitted;
  } else if (line.front() == 'F') {
    std::string_view rest = line.substr(1);
    // Without exactly two digits after the "F" the reply keeps its default kind, other.
    const auto bits = takeHex(rest, 2);
    if (bits && rest.empty()) {
      reply.kind = ReplyKind::status;
      reply.statusBits = static_cast<std::uint8_t>(*bits);
    }
  } else if (const auto frame = parseFrameLine(line)) {
    reply.kind = ReplyKind::frame;
    reply.frame = *frame;
  }
  return reply;
}

std::optional<std::string> ReplySplitter::feed(char byte) {
  // A BEL inside an unfinished line is stored like any other byte, and parseReply then takes that
  // line as other.
  if (byte == kRefused && pending_.empty()) return std::string(1, kRefused);
  // A CR with nothing pending returns an empty string, not nullopt; parseReply reads it as done.
  if (byte == kDone) return std::exchange(pending_, {});
  pending_ += byte;
  if (pending_.size() > kMaxLine) return std::exchange(pending_, {});
  return std::nullopt;
}

// An 11-bit identifier sits in the top bits, from bit 21, so its group starts at bit 25, just
// above the ones of kGroupMask. Group 0x12 gives 0x24000000 and covers 0x120 to 0x12F.
std::uint32_t acceptanceCode(std::uint32_t group) { return (group & 0x7FU) << 25; }

}  // namespace kv::canserial
