// "RS232_I02": I-series boot loaders that sit at the bottom of the flash. The
// boot loader's own bytes are read back but never compared with the image.
#pragma once

#include "protocol/rs232/rs232_i.h"

namespace kv {

class RS232_I02 : public RS232_I {
 public:
  using RS232_I::RS232_I;
  void verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply, std::uint32_t low,
                      std::uint32_t high) override;
};

}  // namespace kv
