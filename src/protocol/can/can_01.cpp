#include "protocol/can/can_01.h"

#include "frame/raise.h"
#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"
#include "protocol/fetch_command.h"

namespace kv {

using namespace can;

namespace {

std::string fetchText(std::string_view name) {
  std::string text;
  std::int32_t replyLength = 0;
  fetchCommand(name, text, replyLength);
  return text;
}

}  // namespace

bool CAN_01::selectPage(std::int32_t page) {
  // No node listens before one is selected: say so rather than wait for an
  // answer that cannot come.
  if (!nodeOpen()) {
    setError(CAN_NODE_CLOSED);
    return false;
  }
  try {
    execCmd(pageFrame(fetchText("select_page"), static_cast<std::uint32_t>(page)), 0, kCommandTimeoutMs, false, true);
    return true;
  } catch (...) {
    return false;
  }
}

bool CAN_01::blankCheckDevice(std::int32_t /*memory*/, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  if (!nodeOpen()) {
    setError(CAN_NODE_CLOSED);
    return false;
  }
  return blankCheckWith("blank_check", page, low, high);
}

void CAN_01::programStart(std::uint32_t low, std::uint32_t high) {
  requireNode();
  execCmd(programStartFrame(fetchText("program_start"), {}, low, high), 0, kCommandTimeoutMs, false, false);
}

void CAN_01::readMemory(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, bool verify) {
  requireNode();
  const auto frame = rangeFrame(fetchText("read_memory"), low, high);
  if (!frame) raise(COMMAND_NOT_FOUND);
  readWith(*frame, bufferOffset, low, high, verify);
}

}  // namespace kv
