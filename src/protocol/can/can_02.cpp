/*
 * Programs a block, reads it back and writes again each byte that differs. A repair is a one-byte
 * block put through the same cycle one level deeper, so programming and read-back call each other
 * until the byte matches or the depth limit throws. The levels share one address stack and one
 * flag, which makes the order of marking, pushing and popping matter.
 */
#include "protocol/can/can_02.h"

#include "frame/hex_text.h"
#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"
#include "protocol/can/can_replies.h"

namespace kv {

using namespace can;

CAN_02::CAN_02(CanPort& port, const CommandTable& commands, const Report& report) : CAN_00(port, commands, report) {
  repairStack_.reserve(kRepairStackSize);
}

void CAN_02::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  // A call that threw can leave addresses behind, and they would use up room in the limit of this
  // one.
  repairStack_.clear();
  programChecked(image, bufferOffset, low, high, 0);
}

void CAN_02::verifyAndRepair(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  verifyAndRepairAt(image, bufferOffset, low, high, 0);
}

void CAN_02::programChecked(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                            int depth) {
  requireNode();
  programStart(image.memory, low, high);
  sendData(image, bufferOffset, low, high);
  verifyAndRepairAt(image, bufferOffset, low, high, depth);
}

void CAN_02::verifyAndRepairAt(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                               int depth) {
  const auto& buffer = image.buffer;
  for (int pass = 0; pass < kRepairPasses; ++pass) {
    const std::string read = fetch("read_memory").text;
    const std::string code = memoryCode(image.memory, "read_flash_byte", "read_eeprom_byte", "read_custom_byte");
    const auto frame = rangeFrame(read, low, high, code);
    if (!frame) report().raise(COMMAND_NOT_FOUND);
    sendFrame(*frame);
    repairNeeded_ = false;
    // Entries below the mark belong to outer calls still repairing. With 3 of them waiting, this
    // pass owns index 3 and up.
    const std::size_t mark = repairStack_.size();
    std::uint32_t remaining = high - low + 1;
    std::uint32_t address = low;
    while (remaining != 0) {
      receiveFrame(kFrameTimeoutMs);
      checkTargetReply(0, false);
      // Checked before the bytes are compared, so the subtraction below cannot wrap and address
      // cannot run past high.
      if (!fitsRead(reply(), remaining)) report().raise(WRONG_TARGET_REPLY);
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
    if (repairStack_.size() > mark && depth >= kMaxRepairDepth) failAt(bufferOffset, repairStack_[mark]);
    // Repairs wait until the whole read has arrived, because they exchange frames on the same
    // port. Differing bytes at 0x10 and 0x12 are repaired with 0x12 first.
    while (repairStack_.size() > mark) {
      const std::uint32_t at = repairStack_.back();
      repairStack_.pop_back();
      programStart(image.memory, at, at);
      programChecked(image, bufferOffset, at, at, depth + 1);
    }
    // A nested call returns only after its byte read back equal, which leaves the flag false, so a
    // pass whose repairs succeeded ends here too.
    if (!repairNeeded_) return;
  }
}

void CAN_02::pushRepair(std::int32_t bufferOffset, std::uint32_t address) {
  if (repairStack_.size() >= kRepairStackSize) failAt(bufferOffset, address);
  repairStack_.push_back(address);
}

void CAN_02::failAt(std::int32_t bufferOffset, std::uint32_t address) {
  setLastResult(hexN(static_cast<std::uint32_t>(bufferIndexOf(bufferOffset, address)), 5));
  report().raise(VERIFY_FAIL);
}

}  // namespace kv
