// Any bytes as what a serial-line CAN adapter sends back, split into replies
// and parsed; each reply line also taken as a frame the engines would write,
// and its frame as one received by the CAN engines' reply checks. Nothing
// may be read past a line nor past a frame's eight data bytes, and a parsed
// frame must survive its own round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "can_lines.h"
#include "protocol/can/can_replies.h"

using namespace kv;

namespace {

void checkFrame(const KvCanMessage& frame) {
  (void)can::checkReplyId(frame, "710");
  (void)can::checkReplyId(frame, "716");
  const std::string text = can::replyText(frame);
  (void)can::nodeClosed(text);
  (void)can::blankCheckFailure(frame, 1);
  (void)can::fitsRead(frame, 8);
  if (can::replyData(frame).size() > 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  canserial::ReplySplitter splitter;
  for (std::size_t i = 0; i < size; ++i) {
    const auto line = splitter.feed(static_cast<char>(data[i]));
    if (!line) continue;
    if (line->size() > canserial::kMaxLine + 1) std::abort();
    const canserial::Reply reply = canserial::parseReply(*line);
    if (reply.kind == canserial::ReplyKind::frame) {
      checkFrame(reply.frame);
      const bool extended = (reply.frame.flags & canserial::kExtendedFrame) != 0;
      if ((reply.frame.flags & canserial::kRemoteFrame) == 0) {
        const canserial::Reply again = canserial::parseReply(canserial::transmitCommand(reply.frame, extended));
        if (again.kind != canserial::ReplyKind::frame || again.frame.id != reply.frame.id ||
            again.frame.length != reply.frame.length ||
            std::memcmp(again.frame.data, reply.frame.data, reply.frame.length) != 0) {
          std::abort();
        }
      }
    }
    if (const auto frame = canserial::parseEngineFrame(*line)) {
      checkFrame(*frame);
      (void)canserial::transmitCommand(*frame, false);
    }
  }
  // The first 16 bytes as a received record, whatever its length field says.
  KvCanMessage raw{};
  std::memcpy(&raw, data, std::min(size, sizeof raw));
  checkFrame(raw);
  return 0;
}
