/*
 * Rebuilds whole frames from bytes that may arrive in pieces, and holds the hexadecimal parsing
 * behind them. take keeps unfinished input in pending_ between calls and cuts complete frames off
 * its front, asking hexByte for the length field that tells where a record ends. It does not test
 * checksums, so a record with a bad one still comes out as a frame; checksumHolds is a separate
 * step.
 */
#include "sim/serial_frames.h"

#include <cctype>

namespace kv::sim {

namespace {
constexpr std::size_t kBareAddressDigits = 4;
constexpr std::size_t kRecordFraming = 11;  // ":" LL AAAA TT CC
}  // namespace

SerialFrames::SerialFrames(std::string syncText, std::string bareRecordPrefix)
    : sync_(std::move(syncText)), barePrefix_(std::move(bareRecordPrefix)) {}

std::vector<std::string> SerialFrames::take(std::string_view bytes) {
  pending_ += bytes;
  std::vector<std::string> frames;
  while (!pending_.empty()) {
    if (!sync_.empty() && pending_.starts_with(sync_)) {
      frames.push_back(sync_);
      pending_.erase(0, sync_.size());
      continue;
    }
    // This may be the start of a sync text, so it must wait: the next test would drop its first
    // character.
    if (!sync_.empty() && pending_.size() < sync_.size() && sync_.starts_with(pending_)) break;
    if (pending_.front() != ':') {
      pending_.erase(0, 1);
      continue;
    }
    std::size_t length = 0;
    if (!barePrefix_.empty() && pending_.starts_with(barePrefix_)) {
      length = barePrefix_.size() + kBareAddressDigits;
    } else if (!barePrefix_.empty() && pending_.size() < barePrefix_.size() && barePrefix_.starts_with(pending_)) {
      break;  // cannot tell yet
    } else {
      if (pending_.size() < 3) break;
      const int dataBytes = hexByte(pending_, 1);
      if (dataBytes < 0) {
        // Only the colon goes, so a record beginning inside the rejected text is still found.
        pending_.erase(0, 1);
        continue;
      }
      // A length field of "10" is 16 data bytes: 11 + 2 * 16 = 43 characters.
      length = kRecordFraming + 2 * static_cast<std::size_t>(dataBytes);
    }
    if (pending_.size() < length) break;
    frames.push_back(pending_.substr(0, length));
    pending_.erase(0, length);
  }
  return frames;
}

bool checksumHolds(std::string_view record) {
  if (record.size() < kRecordFraming || (record.size() - 1) % 2 != 0) return false;
  unsigned sum = 0;
  for (std::size_t i = 1; i < record.size(); i += 2) {
    const int byte = hexByte(record, i);
    if (byte < 0) return false;
    sum += static_cast<unsigned>(byte);
  }
  // ":00000001FF" sums to 0x01 + 0xFF = 0x100, whose low byte is zero.
  return (sum & 0xFF) == 0;
}

int hexByte(std::string_view text, std::size_t position) {
  if (position + 2 > text.size()) return -1;
  const long long value = hexNumber(text.substr(position, 2));
  return static_cast<int>(value);
}

long long hexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return -1;
  long long value = 0;
  for (const char c : digits) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return -1;
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : (std::toupper(c) - 'A' + 10));
  }
  return value;
}

}  // namespace kv::sim
