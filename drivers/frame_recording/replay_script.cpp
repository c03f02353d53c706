/*
 * Parses a recording into calls_ and then checks a run against it, one call at a time. take
 * compares the incoming call with the entry at next_ and advances only after every check has
 * passed. The first mismatch is stored in failure_, which makes each later take return nothing.
 */
#include "replay_script.h"

#include <algorithm>

namespace kv::frames {

namespace {

// Where two byte strings first differ, for a message about long frames.
std::string firstDifference(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& came) {
  // The four-iterator form stops at the shorter string's end. The offset counts from zero: three
  // expected bytes of which the first two came give 2.
  const auto at = std::mismatch(expected.begin(), expected.end(), came.begin(), came.end());
  return " (the bytes differ from byte " + std::to_string(at.first - expected.begin()) + " on)";
}

}  // namespace

std::optional<ReplayScript> ReplayScript::fromText(std::string_view text, std::string& error) {
  ReplayScript script;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank lines count too, so the number matches the line in the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    Line read = readLine(line, number);
    if (read.kind == Line::Kind::bad) {
      error = "line " + std::to_string(number) + ": " + read.error;
      return std::nullopt;
    }
    if (read.kind == Line::Kind::call) script.calls_.push_back(std::move(read.call));
  }
  return script;
}

void ReplayScript::fail(std::string message) {
  // An empty failure_ means no failure yet, so a message must not be empty.
  if (failure_.empty()) failure_ = std::move(message);
}

std::optional<ReplayScript::Answer> ReplayScript::take(const CallRecord& came, std::size_t room) {
  if (!failure_.empty()) return std::nullopt;
  const std::string at = "call " + std::to_string(next_ + 1);
  if (next_ >= calls_.size()) {
    fail(at + " goes past the end of the recording: came " + describe(came));
    return std::nullopt;
  }
  const CallRecord& expected = calls_[next_];
  const std::string where = at + " (line " + std::to_string(expected.line) + ")";
  const bool sends = came.direction == kSent;
  // Bytes are compared only for a sending call; a receiving one gets its bytes from the recording.
  if (came.call != expected.call || came.in != expected.in || (sends != (expected.direction == kSent)) ||
      (sends && came.bytes != expected.bytes)) {
    std::string message =
        where + " differs from the recording: expected " + describe(expected) + ", came " + describe(came);
    if (sends && came.call == expected.call && came.in == expected.in) {
      message += firstDifference(expected.bytes, came.bytes);
    }
    fail(std::move(message));
    return std::nullopt;
  }
  Answer answer{{}, expected.result};
  if (expected.direction == kReceived) {
    // An answer too long for the room fails the replay instead of being cut short.
    if (expected.bytes.size() > room) {
      fail(where + ": the recording answers " + std::to_string(expected.bytes.size()) + " bytes where the call takes " +
           std::to_string(room));
      return std::nullopt;
    }
    answer.bytes = expected.bytes;
  }
  ++next_;
  return answer;
}

// After a replay that failed past the last entry this is empty, so failure() must be checked as
// well.
std::string ReplayScript::leftOver() const {
  if (next_ >= calls_.size()) return {};
  const CallRecord& next = calls_[next_];
  return "the run ended after " + std::to_string(next_) + " of the " + std::to_string(calls_.size()) +
         " recorded calls; the recording goes on with " + describe(next) + " (line " + std::to_string(next.line) + ")";
}

}  // namespace kv::frames
