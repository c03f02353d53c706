#include "can_adapter.h"

#include <array>
#include <cstdio>

namespace kv::canserial {

bool SerialCanAdapter::open(const AdapterSettings& settings) {
  close();
  if (!line_.open(settings.device.c_str(), {settings.lineBaud, 0, 8, 0})) return false;
  extended_ = settings.extended;
  group_.reset();
  received_.clear();
  splitter_ = {};
  const auto deadline = Clock::now() + 3 * kCommandTimeout;
  // Empty lines end whatever half command an earlier user left; their
  // answers (done or refused) and a refused close of a closed channel are
  // expected and skipped.
  if (!line_.write("\r\r\rC\r")) {
    close();
    return false;
  }
  const auto settled = Clock::now() + std::chrono::milliseconds(100);
  while (nextReply(settled)) {
  }
  const bool ready = command("S" + std::to_string(settings.bitRateCode), deadline) && command("O", deadline);
  if (!ready) close();
  return ready;
}

void SerialCanAdapter::close() {
  if (!line_.isOpen()) return;
  line_.write("C\r");
  line_.close();
}

bool SerialCanAdapter::send(std::string_view engineFrame) {
  const auto frame = parseEngineFrame(engineFrame);
  if (!frame || !line_.isOpen()) return false;
  dropStale();
  return command(transmitCommand(*frame, extended_), Clock::now() + kCommandTimeout);
}

// A node answers requests only, and its answers carry no address: what came
// before a new request answers an earlier one (a frame whose transmission the
// adapter answered with garbage, say) and must not pass for this one's.
void SerialCanAdapter::dropStale() {
  received_.clear();
  line_.purge();
  splitter_ = ReplySplitter{};
}

bool SerialCanAdapter::receive(KvCanMessage& message, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!received_.empty()) {
      message = received_.front();
      received_.pop_front();
      return true;
    }
    const auto reply = nextReply(deadline);
    if (!reply) return false;
    // Outside a command's answer only frames may come.
    if (reply->kind != ReplyKind::frame) return false;
    keep(reply->frame);
  }
}

bool SerialCanAdapter::setFilter(std::uint32_t group) {
  if (!line_.isOpen()) return false;
  const auto deadline = Clock::now() + 4 * kCommandTimeout;
  std::array<char, 9> code{};
  std::array<char, 9> mask{};
  std::snprintf(code.data(), code.size(), "%08X", acceptanceCode(group));
  std::snprintf(mask.data(), mask.size(), "%08X", kGroupMask);
  const bool set = command("C", deadline) && command(std::string("M") + code.data(), deadline) &&
                   command(std::string("m") + mask.data(), deadline) && command("O", deadline);
  if (!set) return false;
  group_ = group & 0x7FU;
  std::erase_if(received_, [this](const KvCanMessage& frame) { return !passes(frame); });
  return true;
}

bool SerialCanAdapter::command(std::string_view line, Clock::time_point deadline) {
  if (!line_.write(std::string(line) + kDone)) return false;
  for (;;) {
    const auto reply = nextReply(deadline);
    if (!reply) return false;
    switch (reply->kind) {
      case ReplyKind::done:
      case ReplyKind::transmitted:
        return true;
      case ReplyKind::frame:
        keep(reply->frame);
        break;
      default:
        return false;
    }
  }
}

std::optional<Reply> SerialCanAdapter::nextReply(Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    std::array<char, 1> byte{};
    if (left.count() <= 0 || line_.read(byte, 1, '\0', left) != 1) return std::nullopt;
    if (const auto line = splitter_.feed(byte[0])) return parseReply(*line);
  }
}

void SerialCanAdapter::keep(const KvCanMessage& frame) {
  if (!passes(frame)) return;
  if (received_.size() >= kQueueLimit) received_.pop_front();
  received_.push_back(frame);
}

bool SerialCanAdapter::passes(const KvCanMessage& frame) const {
  return !group_ || ((frame.flags & kExtendedFrame) == 0 && groupOf(frame.id) == *group_);
}

}  // namespace kv::canserial
