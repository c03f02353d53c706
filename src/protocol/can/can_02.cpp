#include "protocol/can/can_02.h"

#include "frame/hex_text.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"
#include "protocol/can/can_replies.h"
#include "protocol/fetch_command.h"

namespace kv {

using namespace can;

namespace {

std::size_t bufferIndexOf(std::int32_t bufferOffset, std::uint32_t address) {
  return static_cast<std::size_t>(static_cast<std::uint32_t>(bufferOffset)) + address;
}

[[noreturn]] void failAt(Cprotocol& engine, std::int32_t bufferOffset, std::uint32_t address) {
  engine.setLastResult(hexN(static_cast<std::uint32_t>(bufferIndexOf(bufferOffset, address)), 5));
  raise(VERIFY_FAIL);
}

}  // namespace

CAN_02::CAN_02() { repairStack_.reserve(kRepairStackSize); }

void CAN_02::programData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  repairStack_.clear();
  programChecked(bufferOffset, low, high, 0);
}

void CAN_02::verifyAndRepair(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  verifyAndRepairAt(bufferOffset, low, high, 0);
}

void CAN_02::programChecked(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, int depth) {
  requireNode();
  programStart(low, high);
  sendData(bufferOffset, low, high);
  verifyAndRepairAt(bufferOffset, low, high, depth);
}

void CAN_02::verifyAndRepairAt(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, int depth) {
  const auto& buffer = session().nativeBuffer;
  for (int pass = 0; pass < kRepairPasses; ++pass) {
    std::string read;
    std::int32_t replyLength = 0;
    fetchCommand("read_memory", read, replyLength);
    const std::string code = memoryCode("read_flash_byte", "read_eeprom_byte", "read_custom_byte");
    const auto frame = rangeFrame(read, low, high, code);
    if (!frame) raise(COMMAND_NOT_FOUND);
    sendFrame(*frame);
    repairNeeded_ = false;
    const std::size_t mark = repairStack_.size();
    std::uint32_t remaining = high - low + 1;
    std::uint32_t address = low;
    while (remaining != 0) {
      receiveFrame(kFrameTimeoutMs);
      checkTargetReply(0, false);
      if (!fitsRead(reply(), remaining)) raise(WRONG_TARGET_REPLY);
      for (const std::uint8_t byte : replyData(reply())) {
        if (buffer.at(bufferIndexOf(bufferOffset, address)) != byte) {
          pushRepair(bufferOffset, address);
          repairNeeded_ = true;
        }
        ++address;
      }
      remaining -= reply().length;
    }
    // The byte has been programmed again and again from inside its own
    // read-backs: it does not take.
    if (repairStack_.size() > mark && depth >= kMaxRepairDepth) failAt(*this, bufferOffset, repairStack_[mark]);
    while (repairStack_.size() > mark) {
      const std::uint32_t at = repairStack_.back();
      repairStack_.pop_back();
      programStart(at, at);
      programChecked(bufferOffset, at, at, depth + 1);
    }
    if (!repairNeeded_) return;
  }
}

void CAN_02::pushRepair(std::int32_t bufferOffset, std::uint32_t address) {
  if (repairStack_.size() >= kRepairStackSize) failAt(*this, bufferOffset, address);
  repairStack_.push_back(address);
}

}  // namespace kv
