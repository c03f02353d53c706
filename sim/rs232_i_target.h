// A simulated I-series boot loader. Two reply layouts: the one that echoes
// every record before its answer ("RS232_I02") and the one that answers
// without the echo ("RS232_I00", "RS232_I01"). With a boot-loader area at
// the bottom of the flash (the I02 devices) that area holds the boot
// loader's bytes, which programming and erasing leave alone.
//
// Records: type 00 programs the selected memory (the flash at the selected
// page); "select_memory_page" takes the page from its digit at position 9;
// "blank_check" and "read_memory" take low and high from positions 9 and 13.
// Writing the security memory sets its levels: bits 0 to 2 for the flash,
// 4 to 6 for the EEPROM (7 none, 6 write-protected, 5 read- and
// write-protected, 3 locked). The special bytes are read and written as
// bytes of the configuration memory; "read_bsb" answers the boot status.
#pragma once

#include "sim/serial_boot_loader.h"

namespace kv::sim {

struct Rs232IOptions {
  bool echo = false;
  MemorySizes sizes;
};

class Rs232ITarget : public SerialBootLoader {
 public:
  Rs232ITarget(ProtocolTable table, const Rs232IOptions& options);

  [[nodiscard]] std::uint32_t page() const { return page_; }
  void restorePower() override {
    SerialBootLoader::restorePower();
    page_ = 0;
  }

 protected:
  std::optional<std::string> answer(std::string_view record) override;
  // As a read of one byte at address 0 answers it.
  [[nodiscard]] std::string byteAnswer(std::uint8_t value) const override;

 private:
  // Only the flash has pages.
  std::uint32_t base() const { return selected_ == Memory::flash ? page_ << 16 : 0; }
  std::uint32_t page_ = 0;
};

}  // namespace kv::sim
