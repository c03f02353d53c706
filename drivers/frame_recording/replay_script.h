// The calls of a frame recording, played back: each call that comes must be
// the next one recorded (the same entry point, the same arguments, the same
// bytes sent), and is answered with what the recording says it received and
// returned. The first call that differs ends the replay: it and every call
// after it get nothing, and the message says what was expected and what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record.h"

namespace kv::frames {

class ReplayScript {
 public:
  // The calls of a recording's text (the header and the end skipped);
  // nullopt with `error` naming the line for a line that is none of them.
  static std::optional<ReplayScript> fromText(std::string_view text, std::string& error);

  struct Answer {
    std::vector<std::uint8_t> bytes;  // what the call receives
    std::int32_t result = 0;
  };
  // `came`: the entry point, its arguments, and for a call that sends, its
  // bytes (direction >>). `room`: the most bytes the call can receive. The
  // recorded answer, or nullopt once the replay has failed.
  std::optional<Answer> take(const CallRecord& came, std::size_t room);

  // The first difference, empty while the calls come as recorded.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // What the recording still holds once the run has ended: empty when every
  // call came.
  [[nodiscard]] std::string leftOver() const;
  [[nodiscard]] std::size_t taken() const { return next_; }
  [[nodiscard]] std::size_t size() const { return calls_.size(); }

 private:
  void fail(std::string message);

  std::vector<CallRecord> calls_;
  std::size_t next_ = 0;
  std::string failure_;
};

}  // namespace kv::frames
