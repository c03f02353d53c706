// USB_DFU_01: the frames of USB_DFU_00 for memories beyond 64 KiB, which the
// boot loader takes in 64 KiB pages.
#pragma once

#include <cstdint>

#include "protocol/usb/usb_dfu_00.h"

namespace kv {

class USB_DFU_01 : public USB_DFU_00 {
 public:
  using USB_DFU_00::USB_DFU_00;
  // selectPage(page); the memory is not used.
  bool selectMemoryPage(std::int32_t memory, std::int32_t page) override;
  // "select_memory_page" with hex2(page) at characters 6 and 7, and its
  // status; an empty entry sends nothing. Anything thrown returns false,
  // the code stored.
  bool selectPage(std::int32_t page) override;
};

}  // namespace kv
