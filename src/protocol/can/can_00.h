// The CAN family ("CAN_00", and the base of "CAN_01" and "CAN_02"): boot
// loaders reached over a CAN bus, one node at a time. Every command is one
// frame, answered by one frame (a read by as many as its data needs). Frames
// go to the port as text (can_layout.h) and come back as CanMessage records.
//
// Unlike the other families, the frame exchange (a failed write, a missing
// reply frame) throws its code as a plain int; the checks of a reply and
// everything else throw STATUS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/can_port.h"
#include "comm/driver_entry_points.h"
#include "protocol/cprotocol.h"

namespace kv {

class CAN_00 : public Cprotocol {
 public:
  CAN_00(CanPort& port, const CommandTable& commands, const Report& report)
      : Cprotocol(commands, report), port_(port) {}

  // Passes the value to the host's command table, then to the port's receive
  // filter. Without an environment for this thread (it is not attached here)
  // throws 14 COMMAND_NOT_FOUND without storing it.
  bool updateCmdsIds(std::int32_t value) override;
  bool selectMemoryPage(std::int32_t memory, std::int32_t page) override;
  bool selectPage(std::int32_t page) override;
  bool syncTarget() override;
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programStart(const MemoryIndex& memory, std::uint32_t low, std::uint32_t high) override;
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;
  // A reply frame with more data than the read still expects, or with none,
  // stores nothing and throws 27 WRONG_TARGET_REPLY.
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
  // A reply frame is always read: replyLength and readReply are not used.
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override;
  void startApplication(const std::string& command) override;
  // 1 when the node answers open, 0 (31 CAN_NODE_CLOSED stored) when closed.
  std::int32_t selectCanNode(std::uint8_t node) override;
  std::int32_t setSecurityLevel(const MemoryIndex& memory, std::int32_t level) override;
  void enterIspMode(std::uint8_t node, std::int32_t value) override;

  // The family's helper: checks the received frame against lastCanCmdId
  // (21 for a protected-device reply, 30 for another identifier, thrown) and,
  // with storeResult, keeps its data as the result text.
  virtual void checkTargetReply(std::int32_t ignored, bool storeResult);

  [[nodiscard]] bool nodeOpen() const { return canNodeOpen_; }
  [[nodiscard]] const std::string& lastCanCmdId() const { return lastCanCmdId_; }

 protected:
  // 31 CAN_NODE_CLOSED stored and thrown until a node is selected.
  void requireNode() const;
  // The memory code of the host's current buffer among flash, EEPROM and
  // custom (the entries named); any other buffer stores and throws 33.
  std::string memoryCode(const MemoryIndex& memory, std::string_view flash, std::string_view eeprom,
                         std::string_view custom) const;

  // The exchange of one frame: sends it (17 thrown as int), waits for the
  // reply (4 thrown as int) and checks it.
  void sendFrame(const std::string& frame);
  void receiveFrame(std::int32_t timeoutMs);
  // The data frame of [low, high], sent and checked.
  void sendData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high);
  // A blank check with the frame made from `entry`.
  bool blankCheckWith(std::string_view entry, std::int32_t page, std::uint32_t low, std::uint32_t high);
  // A read with the frame already built: the reply frames stored or compared.
  void readWith(const Image& image, const std::string& frame, std::int32_t bufferOffset, std::uint32_t low,
                std::uint32_t high, bool verify);

  const CanMessage& reply() const { return canReply_; }

  // The image position of a page-relative address.
  static std::size_t bufferIndexOf(std::int32_t bufferOffset, std::uint32_t address) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(bufferOffset)) + address;
  }

 private:
  CanPort& port_;
  CanMessage canReply_{};
  std::string lastCanCmdId_;
  bool canNodeOpen_ = false;
};

}  // namespace kv
