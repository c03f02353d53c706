// A simulated CAN boot-loader node: frames in, frames out. It speaks the
// shipped CAN protocol file it was built with ("CAN_00", "CAN_01" or
// "CAN_02"): it knows its commands by their identifiers and by the complete
// frames of the file, so it answers exactly what the file says.
//
// The node answers each command with one frame of the command's identifier
// (a read with as many as its data needs), or with the protected-device
// identifier (the group's identifier ending in 6) when its protection
// refuses the access. Until it is selected it answers nothing but its
// selection; selecting it again closes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/memory_map.h"
#include "sim/protocol_table.h"

namespace kv::sim {

struct CanFrame {
  std::uint32_t id = 0;
  std::uint8_t length = 0;
  std::array<std::uint8_t, 8> data{};

  // "IIILLDD..", as the engines write a frame.
  [[nodiscard]] std::string text() const;
  static std::optional<CanFrame> ofText(std::string_view text);
  bool operator==(const CanFrame&) const = default;
};

class CanNode {
 public:
  // What the next answer is instead of the node's own.
  enum class Fault {
    nothing,     // no answer at all
    wrongId,     // the answer with another node's identifier
    protected_,  // the protected-device answer
  };

  CanNode(ProtocolTable table, const MemorySizes& sizes, std::uint8_t node = 1);

  // The answers to one frame from the bus.
  std::vector<CanFrame> receive(const CanFrame& frame);

  // The next `count` answers are the fault's.
  void answerNext(Fault fault, std::size_t count = 1);
  // Moves the node to another identifier group (identifiers group x 16 + the
  // command's low four bits), as a host's identifier update moves its table.
  void setGroup(std::uint32_t group) { group_ = group & 0x7FU; }
  // The next `attempts` programmings of the address (in the memory) do not
  // take; SIZE_MAX for a byte that never takes.
  void failProgramming(Memory memory, std::uint32_t address, std::size_t attempts);
  // The node's power (MemoryMap::cutPowerAfter): without it the node answers
  // nothing; back, it starts closed, on page 0.
  void cutPowerAfter(std::size_t bytes) { memory_.cutPowerAfter(bytes); }
  void restorePower();

  MemoryMap& memory() { return memory_; }
  [[nodiscard]] const MemoryMap& memory() const { return memory_; }
  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] int protectionLevel() const { return level_; }
  // Every frame received, as text, in order.
  [[nodiscard]] const std::vector<std::string>& frames() const { return frames_; }
  // The last start command, empty before any.
  [[nodiscard]] const std::string& startCommand() const { return started_; }
  [[nodiscard]] std::uint8_t nodeNumber() const { return node_; }

 private:
  std::optional<std::vector<CanFrame>> answer(const CanFrame& frame, const std::string& text);
  std::vector<CanFrame> programStart(const CanFrame& frame);
  std::vector<CanFrame> programData(const CanFrame& frame);
  std::vector<CanFrame> readOrBlankCheck(const CanFrame& frame);
  std::optional<std::vector<CanFrame>> command(const CanFrame& frame, const std::string& text);
  std::optional<Memory> memoryOfCode(std::string_view code, bool programming) const;
  [[nodiscard]] CanFrame reply(std::uint32_t id, std::initializer_list<std::uint8_t> data = {}) const;
  [[nodiscard]] CanFrame refused() const;
  [[nodiscard]] std::uint32_t idOf(std::string_view entry) const;
  [[nodiscard]] std::string entryText(std::string_view entry) const;

  ProtocolTable table_;
  MemoryMap memory_;
  std::uint8_t node_;
  bool paged_;  // CAN_01: pages selected, no memory codes
  bool open_ = false;
  int level_ = 0;  // 1 refuses writes, 2 and 3 reads too
  std::uint32_t page_ = 0;
  std::optional<std::uint32_t> group_;
  std::optional<Memory> writing_;
  std::uint32_t next_ = 0;
  std::uint32_t writeEnd_ = 0;
  std::deque<Fault> faults_;
  std::map<std::pair<Memory, std::uint32_t>, std::size_t> stuck_;
  std::vector<std::string> frames_;
  std::string started_;
};

}  // namespace kv::sim
