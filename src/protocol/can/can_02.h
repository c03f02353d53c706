// "CAN_02": the CAN family checking its programming byte by byte. Every data
// frame is preceded by its own start frame and followed by a read-back that
// re-programs the bytes that did not take, each with its own start frame,
// data frame and one-byte read-back.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/can/can_00.h"

namespace kv {

class CAN_02 : public CAN_00 {
 public:
  CAN_02(CanPort& port, const CommandTable& commands, const Report& report);

  // A byte still wrong after being re-programmed four times from inside its
  // own read-backs stores 26 VERIFY_FAIL with its buffer offset in the result
  // and throws it: programming never passes for a byte the node does not hold.
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;

  // The family's helper: at most four read-back passes of [low, high], each
  // re-programming the bytes that differ. Read-backs never raise 26 for a
  // byte they can still repair.
  virtual void verifyAndRepair(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high);

 private:
  void programChecked(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, int depth);
  void verifyAndRepairAt(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                         int depth);
  // Pushes a page-relative address; a full stack stores and throws 26 with it.
  void pushRepair(std::int32_t bufferOffset, std::uint32_t address);
  // 26 VERIFY_FAIL with the buffer offset of the address in the result.
  [[noreturn]] void failAt(std::int32_t bufferOffset, std::uint32_t address);

  // Addresses awaiting re-programming, last in first out, shared by the
  // nested calls: each call takes back only those it pushed.
  std::vector<std::uint32_t> repairStack_;
  // Set by a read-back that found a differing byte; the nested read-backs of
  // the repairs leave theirs in it.
  bool repairNeeded_ = false;
};

}  // namespace kv
