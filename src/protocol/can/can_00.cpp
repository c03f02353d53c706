/*
 * Programs, reads and blank-checks a target's memory over CAN. An exchange fetches a command text,
 * builds a frame from it, writes it to the port, then reads the reply into canReply_ and checks it
 * against lastCanCmdId_, so these two members describe the latest exchange only. Memory operations
 * test canNodeOpen_, which selectCanNode sets, so a node has to be selected first. Some failures
 * are recorded with setError and a false or 0 result, others are raised through report().
 */
#include "protocol/can/can_00.h"

#include "frame/hex_text.h"
#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"
#include "protocol/can/can_replies.h"

namespace kv {

using namespace can;

bool CAN_00::updateCmdsIds(std::int32_t value) {
  // The command table is updated before the receive filter; the result tells only how the filter
  // update went.
  commands().updateCanCmds(value);
  return port_.updateRxFilter(value);
}

// Answers success without sending a frame, as do selectPage and syncTarget below.
bool CAN_00::selectMemoryPage(std::int32_t /*memory*/, std::int32_t /*page*/) { return true; }

bool CAN_00::selectPage(std::int32_t /*page*/) { return true; }

bool CAN_00::syncTarget() { return true; }

bool CAN_00::blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  // A closed node is recorded and answered with false here, whereas programming and reading raise
  // it through requireNode.
  if (!canNodeOpen_) {
    report().setError(CAN_NODE_CLOSED);
    return false;
  }
  if (memory != 0 && memory != 1) {
    report().setError(INVALID_MEMORY_CONFIGURATION);
    return false;
  }
  return blankCheckWith(memory == 0 ? "blank_check_flash" : "blank_check_eeprom", page, low, high);
}

void CAN_00::programStart(const MemoryIndex& memory, std::uint32_t low, std::uint32_t high) {
  requireNode();
  const Command start = fetch("program_start");
  const std::string code = memoryCode(memory, "progFlashByte", "progEepromByte", "progCustomByte");
  execCmd(programStartFrame(start.text, code, low, high), 0, kCommandTimeoutMs, false, false);
}

void CAN_00::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  requireNode();
  sendData(image, bufferOffset, low, high);
}

void CAN_00::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                        bool verify) {
  requireNode();
  const Command read = fetch("read_memory");
  const std::string code = memoryCode(image.memory, "read_flash_byte", "read_eeprom_byte", "read_custom_byte");
  readWith(image, usable(rangeFrame(read.text, low, high, code)), bufferOffset, low, high, verify);
}

// The reply length and readReply are ignored: a reply is awaited whatever the caller passes for
// them.
void CAN_00::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t timeoutMs,
                     bool storeResult, bool /*readReply*/) {
  sendFrame(command);
  receiveFrame(timeoutMs);
  checkTargetReply(0, storeResult);
}

void CAN_00::startApplication(const std::string& command) {
  // No reply is read, and lastCanCmdId_ keeps the id of the command before.
  if (!port_.write(command)) report().raise(CANNOT_WRITE_PORT);
}

std::int32_t CAN_00::selectCanNode(std::uint8_t node) {
  const std::string frame = usable(selectNodeFrame(fetch("select_can_node").text, node));
  report().setError(CANNOT_OPEN_PORT);
  // The reply is stored because nodeClosed below judges it from lastResult().
  execCmd(frame, 2, kSelectNodeTimeoutMs, true, false);
  if (nodeClosed(lastResult())) {
    report().setError(CAN_NODE_CLOSED);
    canNodeOpen_ = false;
    return 0;
  }
  canNodeOpen_ = true;
  return 1;
}

std::int32_t CAN_00::setSecurityLevel(const MemoryIndex& /*memory*/, std::int32_t level) {
  return sendSecurityLevelEntry(level, kCommandTimeoutMs);
}

// The result of the selection is dropped; later operations learn from canNodeOpen_ whether the
// node is open.
void CAN_00::enterIspMode(std::uint8_t node, std::int32_t /*value*/) { selectCanNode(node); }

void CAN_00::checkTargetReply(std::int32_t /*ignored*/, bool storeResult) {
  // The reply is judged by the command last sent, so a new sending path must store lastCanCmdId_
  // before it comes here.
  const STATUS fault = checkReplyId(canReply_, lastCanCmdId_);
  if (fault != PASS) {
    if (report().debugMode()) report().console("checkTargetReply error\n");
    report().raise(fault);
  }
  if (storeResult) setLastResult(replyText(canReply_));
}

void CAN_00::requireNode() const {
  if (!canNodeOpen_) report().raise(CAN_NODE_CLOSED);
}

std::string CAN_00::memoryCode(const MemoryIndex& memory, std::string_view flash, std::string_view eeprom,
                               std::string_view custom) const {
  return fetch(byMemory(memory.current(), flash, eeprom, custom)).text;
}

void CAN_00::sendFrame(const std::string& frame) {
  lastCanCmdId_ = commandId(frame);
  if (!port_.write(frame)) report().raiseInt(CANNOT_WRITE_PORT);
}

void CAN_00::receiveFrame(std::int32_t timeoutMs) {
  if (!port_.read(canReply_, timeoutMs)) report().raiseInt(TIMEOUT_ERROR);
}

void CAN_00::sendData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  const Command data = fetch("program_data");
  // Both ends are included: low 0x100 and high 0x107 take 8 bytes. The range goes out as one frame
  // with one reply; nothing here splits a longer one.
  const auto bytes = image.buffer.range(bufferIndexOf(bufferOffset, low), high - low + 1);
  sendFrame(dataFrame(data.text, bytes));
  receiveFrame(kFrameTimeoutMs);
  checkTargetReply(0, false);
}

bool CAN_00::blankCheckWith(std::string_view entry, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  const auto frame = rangeFrame(fetch(entry).text, low, high);
  if (!frame) {
    report().setError(COMMAND_NOT_FOUND);
    return false;
  }
  // These steps repeat sendFrame and receiveFrame because those raise, while a failed write or a
  // timeout is to be returned as false here. A reply that fails the id check is still raised.
  lastCanCmdId_ = commandId(*frame);
  if (!port_.write(*frame)) {
    report().setError(CANNOT_WRITE_PORT);
    return false;
  }
  if (!port_.read(canReply_, kFrameTimeoutMs)) {
    report().setError(TIMEOUT_ERROR);
    return false;
  }
  checkTargetReply(0, false);
  const auto failure = blankCheckFailure(canReply_, static_cast<std::uint32_t>(page));
  if (!failure) return true;
  report().setError(BLANK_CHECK_FAIL);
  setLastResult(*failure);
  return false;
}

void CAN_00::readWith(const Image& image, const std::string& frame, std::int32_t bufferOffset, std::uint32_t low,
                      std::uint32_t high, bool verify) {
  sendFrame(frame);
  // The image is const, yet a read without verify fills its buffer through this reference.
  auto& buffer = image.buffer;
  std::uint32_t remaining = high - low + 1;
  std::uint32_t address = low;
  // One request may bring several replies: for low 0 and high 19, replies of 8, 8 and 4 bytes take
  // remaining from 20 to 12, 4 and 0.
  while (remaining != 0) {
    receiveFrame(kFrameTimeoutMs);
    checkTargetReply(0, false);
    // Has to precede the subtraction below: a length above remaining would wrap the unsigned count
    // and keep the loop going.
    if (!fitsRead(canReply_, remaining)) report().raise(WRONG_TARGET_REPLY);
    for (const std::uint8_t byte : replyData(canReply_)) {
      const std::size_t at = bufferIndexOf(bufferOffset, address++);
      if (!verify) {
        buffer.set(at, byte);
      } else if (buffer.at(at) != byte) {
        // The stored result is the buffer index of the first differing byte, not its target
        // address.
        setLastResult(hexN(static_cast<std::uint32_t>(at), 5));
        report().raise(VERIFY_FAIL);
      }
    }
    remaining -= canReply_.length;
  }
}

}  // namespace kv
