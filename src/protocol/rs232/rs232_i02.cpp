#include "protocol/rs232/rs232_i02.h"

#include <algorithm>

#include "protocol/rs232/rs232_exchange.h"

namespace kv {

void RS232_I02::verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply,
                               std::uint32_t low, std::uint32_t high) {
  std::uint32_t from = low;
  // Only page 0 of the flash holds the boot loader.
  if (bufferOffset == 0 && image.memory.current() == 0) from = std::max(low, image.bootloaderSize);
  verifyReadReply(image, bufferOffset, reply, rs232::AddressWindow{from, high});
}

}  // namespace kv
