#include "protocol/can/can_00.h"

#include <cstdio>

#include "comm/comm_port.h"
#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"
#include "protocol/can/can_replies.h"
#include "protocol/fetch_command.h"

namespace kv {

using namespace can;

namespace {

struct Command {
  std::string text;
  std::int32_t replyLength = 0;
};

Command fetch(std::string_view name) {
  Command command;
  fetchCommand(name, command.text, command.replyLength);
  return command;
}

// A frame from a template, or 14 COMMAND_NOT_FOUND stored and thrown when the
// template is too short for its fields.
std::string usable(std::optional<std::string> frame) {
  if (!frame) raise(COMMAND_NOT_FOUND);
  return std::move(*frame);
}

std::int32_t currentBufferIndex() {
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  return host::Drev(env).device().currentBufferIdx();
}

std::size_t bufferIndexOf(std::int32_t bufferOffset, std::uint32_t address) {
  return static_cast<std::size_t>(static_cast<std::uint32_t>(bufferOffset)) + address;
}

}  // namespace

bool CAN_00::updateCmdsIds(std::int32_t value) {
  JavaVM* vm = session().javaVm;
  void* env = nullptr;
  if (vm == nullptr || vm->GetEnv(&env, kJniVersion) != JNI_OK || env == nullptr) throw COMMAND_NOT_FOUND;
  host::Drev(static_cast<JNIEnv*>(env)).protocol().updateCanCmds(value);
  return requirePort().updateRxFilter(value);
}

bool CAN_00::selectMemoryPage(std::int32_t /*memory*/, std::int32_t /*page*/) { return true; }

bool CAN_00::selectPage(std::int32_t /*page*/) { return true; }

bool CAN_00::syncTarget() { return true; }

bool CAN_00::blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  if (!canNodeOpen_) {
    setError(CAN_NODE_CLOSED);
    return false;
  }
  if (memory != 0 && memory != 1) {
    setError(INVALID_MEMORY_CONFIGURATION);
    return false;
  }
  return blankCheckWith(memory == 0 ? "blank_check_flash" : "blank_check_eeprom", page, low, high);
}

void CAN_00::programStart(std::uint32_t low, std::uint32_t high) {
  requireNode();
  const Command start = fetch("program_start");
  const std::string code = memoryCode("progFlashByte", "progEepromByte", "progCustomByte");
  execCmd(programStartFrame(start.text, code, low, high), 0, kCommandTimeoutMs, false, false);
}

void CAN_00::programData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  requireNode();
  sendData(bufferOffset, low, high);
}

void CAN_00::readMemory(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, bool verify) {
  requireNode();
  const Command read = fetch("read_memory");
  const std::string code = memoryCode("read_flash_byte", "read_eeprom_byte", "read_custom_byte");
  readWith(usable(rangeFrame(read.text, low, high, code)), bufferOffset, low, high, verify);
}

void CAN_00::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t timeoutMs,
                     bool storeResult, bool /*readReply*/) {
  sendFrame(command);
  receiveFrame(timeoutMs);
  checkTargetReply(0, storeResult);
}

void CAN_00::startApplication(const std::string& command) {
  if (!requirePort().write(command)) raise(CANNOT_WRITE_PORT);
}

std::int32_t CAN_00::selectCanNode(std::uint8_t node) {
  const std::string frame = usable(selectNodeFrame(fetch("select_can_node").text, node));
  setError(CANNOT_OPEN_PORT);
  execCmd(frame, 2, kSelectNodeTimeoutMs, true, false);
  if (nodeClosed(lastResult())) {
    setError(CAN_NODE_CLOSED);
    canNodeOpen_ = false;
    return 0;
  }
  canNodeOpen_ = true;
  return 1;
}

std::int32_t CAN_00::setSecurityLevel(std::int32_t level) {
  const Command command = fetch("set_security_level_" + std::to_string(level));
  execCmd(command.text, static_cast<std::uint8_t>(command.replyLength), kCommandTimeoutMs, false, true);
  return 1;
}

void CAN_00::enterIspMode(std::uint8_t node, std::int32_t /*value*/) { selectCanNode(node); }

void CAN_00::checkTargetReply(std::int32_t /*ignored*/, bool storeResult) {
  const STATUS fault = checkReplyId(canReply_, lastCanCmdId_);
  if (fault != PASS) {
    if (debugMode()) {
      std::fputs("checkTargetReply error\n", stdout);
      std::fflush(stdout);
    }
    raise(fault);
  }
  if (storeResult) setLastResult(replyText(canReply_));
}

void CAN_00::requireNode() const {
  if (!canNodeOpen_) raise(CAN_NODE_CLOSED);
}

std::string CAN_00::memoryCode(std::string_view flash, std::string_view eeprom, std::string_view custom) {
  switch (currentBufferIndex()) {
    case 0:
      return fetch(flash).text;
    case 1:
      return fetch(eeprom).text;
    case 2:
      return fetch(custom).text;
    default:
      raise(INVALID_MEMORY_CONFIGURATION);
  }
}

void CAN_00::sendFrame(const std::string& frame) {
  lastCanCmdId_ = commandId(frame);
  if (!requirePort().write(frame)) raiseInt(CANNOT_WRITE_PORT);
}

void CAN_00::receiveFrame(std::int32_t timeoutMs) {
  if (!requirePort().readCan(canReply_, timeoutMs)) raiseInt(TIMEOUT_ERROR);
}

void CAN_00::sendData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  const Command data = fetch("program_data");
  const auto bytes = session().nativeBuffer.range(bufferIndexOf(bufferOffset, low), high - low + 1);
  sendFrame(dataFrame(data.text, bytes));
  receiveFrame(kFrameTimeoutMs);
  checkTargetReply(0, false);
}

bool CAN_00::blankCheckWith(std::string_view entry, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  const auto frame = rangeFrame(fetch(entry).text, low, high);
  if (!frame) {
    setError(COMMAND_NOT_FOUND);
    return false;
  }
  lastCanCmdId_ = commandId(*frame);
  if (!requirePort().write(*frame)) {
    setError(CANNOT_WRITE_PORT);
    return false;
  }
  if (!requirePort().readCan(canReply_, kFrameTimeoutMs)) {
    setError(TIMEOUT_ERROR);
    return false;
  }
  checkTargetReply(0, false);
  const auto failure = blankCheckFailure(canReply_, static_cast<std::uint32_t>(page));
  if (!failure) return true;
  setError(BLANK_CHECK_FAIL);
  setLastResult(*failure);
  return false;
}

void CAN_00::readWith(const std::string& frame, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                      bool verify) {
  sendFrame(frame);
  auto& buffer = session().nativeBuffer;
  std::uint32_t remaining = high - low + 1;
  std::uint32_t address = low;
  while (remaining != 0) {
    receiveFrame(kFrameTimeoutMs);
    checkTargetReply(0, false);
    if (!fitsRead(canReply_, remaining)) raise(WRONG_TARGET_REPLY);
    for (const std::uint8_t byte : replyData(canReply_)) {
      const std::size_t at = bufferIndexOf(bufferOffset, address++);
      if (!verify) {
        buffer.set(at, byte);
      } else if (buffer.at(at) != byte) {
        setLastResult(hexN(static_cast<std::uint32_t>(at), 5));
        raise(VERIFY_FAIL);
      }
    }
    remaining -= canReply_.length;
  }
}

}  // namespace kv
