// "CAN_01": the CAN family for nodes whose memory is paged: the engine
// selects 64 KiB pages, and its frames carry no memory code.
#pragma once

#include "protocol/can/can_00.h"

namespace kv {

class CAN_01 : public CAN_00 {
 public:
  using CAN_00::CAN_00;
  // 1 when the node took the page; anything thrown gives 0 with its code kept.
  bool selectPage(std::int32_t page) override;
  // Uses "blank_check" whatever the memory.
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programStart(const MemoryIndex& memory, std::uint32_t low, std::uint32_t high) override;
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
};

}  // namespace kv
