// What the simulated serial boot loaders of both families share: framing, the
// echo of each record, the checksum check, the answers told in advance, the
// data lines of a read, the blank check, the security rules and the commands
// both families know. Every text comes from the protocol file the model was
// built with, so a model speaks exactly what the shipped file says.
//
// Answers, each followed by CR LF: "." done; "X" bad checksum or a record the
// boot loader does not know; the protection markers of the file; for a read
// an empty line and then "AAAA=DD..DD" lines of "rfl" bytes; for a blank
// check "." or the first non-blank address. An echoing boot loader sends the
// record back first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/memory_map.h"
#include "sim/protocol_table.h"
#include "sim/serial_frames.h"
#include "sim/target_model.h"

namespace kv::sim {

class SerialBootLoader : public TargetModel {
 public:
  // What the next answer is instead of the boot loader's own.
  enum class Fault {
    writeProtection,      // the write-protection marker
    readWriteProtection,  // the read-write-protection marker
    checksumError,        // "X"
    readError,            // "error", as a failing driver reports it (no line end)
    nothing,              // no answer at all, not even the echo
    garbage,              // a line of characters the protocol does not have
  };

  void receive(std::string_view bytes, Replies& replies) override;

  // The next `count` answers (sync included) are the fault's.
  void answerNext(Fault fault, std::size_t count = 1);
  // The flash and the EEPROM at the level, through the security byte.
  bool protect(int level) override;
  bool cutPowerAfter(std::size_t bytes) override;
  void restorePower() override;

  MemoryMap& memory() { return memory_; }
  [[nodiscard]] const MemoryMap& memory() const { return memory_; }
  // Every frame received, in order.
  [[nodiscard]] const std::vector<std::string>& frames() const { return frames_; }
  // Records the boot loader did not know (answered "X").
  [[nodiscard]] const std::vector<std::string>& unknownRecords() const { return unknown_; }
  // The last start command, empty before any.
  [[nodiscard]] const std::string& startCommand() const { return started_; }
  [[nodiscard]] const ProtocolTable& table() const { return table_; }

 protected:
  SerialBootLoader(ProtocolTable table, const MemorySizes& sizes, bool echo);

  // The answer to a record whose checksum holds, without the echo; nullopt
  // for none at all.
  virtual std::optional<std::string> answer(std::string_view record) = 0;
  // A command's one-byte answer, in the family's form.
  [[nodiscard]] virtual std::string byteAnswer(std::uint8_t value) const = 0;

  // The record without its checksum equals the template outside [from, to).
  static bool matches(std::string_view record, std::string_view tmpl, std::size_t from, std::size_t to);
  // The template exists and matches.
  bool matchesEntry(std::string_view record, std::string_view entry, std::size_t from, std::size_t to) const;
  bool isEntry(std::string_view record, std::string_view entry) const;

  // Answers, CR LF included.
  static std::string done() { return ".\r\n"; }
  std::string unknown(std::string_view record);
  std::string marker(std::string_view entry) const;
  // The marker refusing the access under the memory's protection, if any.
  // A memory the target does not have (nullopt) reads as erased and takes
  // no data.
  std::optional<std::string> refusal(std::optional<Memory> memory, bool write) const;
  std::string readLines(std::optional<Memory> memory, std::uint32_t base, std::uint32_t low, std::uint32_t high) const;
  std::string blankCheck(std::optional<Memory> memory, std::uint32_t base, std::uint32_t low, std::uint32_t high) const;
  // Programs the data of a data record at base + its address.
  std::string program(std::optional<Memory> memory, std::uint32_t base, std::string_view record);
  // The commands both families know: erase, memory selection, boot status
  // (written and read), start. nullopt when the record is none of them.
  std::optional<std::optional<std::string>> common(std::string_view record);

  std::optional<Memory> selected_ = Memory::flash;

 private:
  std::string faultText(Fault fault, std::string_view echo) const;

  ProtocolTable table_;
  MemoryMap memory_;
  bool echo_;
  std::size_t lineBytes_;
  std::string startPrefix_;  // the start command that carries no checksum
  SerialFrames framer_;
  std::deque<Fault> faults_;
  std::vector<std::string> frames_;
  std::vector<std::string> unknown_;
  std::string started_;
};

// The memory of a memory word ("flash", "eeprom", ...) or a buffer index.
std::optional<Memory> memoryOfWord(std::string_view word);
std::optional<Memory> memoryOfIndex(long long index);

}  // namespace kv::sim
