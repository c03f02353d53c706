// A simulated S-series boot loader: a single page per memory, every record
// echoed, every successful command answered with "." (a value just before
// it). The memory of a data record is its record type ("progFlashByte",
// "progEepromByte", "progCustomByte"), that of a read its memory code at
// positions 17 and 18 ("read_flash_byte", ...); "blank_check_flash" and
// "blank_check_eeprom" check their memory. "set_security_level_N" protects
// every memory at level N; "read_security_byte" answers the security byte.
//
// Commands (type 03) for the special bytes: 0B MM AA answers byte AA of
// memory MM; 0C MM AA VV writes it; 0D MM 00 and 0E MM 00 clear and set the
// bits of mask MM in the hardware byte (the fuses' own commands).
#pragma once

#include "sim/serial_boot_loader.h"

namespace kv::sim {

class Rs232STarget : public SerialBootLoader {
 public:
  Rs232STarget(ProtocolTable table, const MemorySizes& sizes);

 protected:
  std::optional<std::string> answer(std::string_view record) override;
  [[nodiscard]] std::string byteAnswer(std::uint8_t value) const override;

 private:
  // The special-byte commands; nullopt for another record.
  std::optional<std::string> specialByte(std::string_view record);
  // The memory whose entry among the three holds the text.
  std::optional<Memory> memoryOf(std::string_view text, std::string_view flash, std::string_view eeprom,
                                 std::string_view custom) const;
};

}  // namespace kv::sim
