// "RS232_I00" and "RS232_I01": I-series boot loaders that do not echo the
// record, so their replies carry only the answer.
#pragma once

#include "protocol/rs232/rs232_i.h"

namespace kv {

class RS232_I00 : public RS232_I {
 public:
  using RS232_I::RS232_I;
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  // Flash and EEPROM are read in whole 128-byte blocks; only the asked range
  // is stored or verified.
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
};

}  // namespace kv
