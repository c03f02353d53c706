#include "protocol/rs232/rs232_i00.h"

#include "protocol/rs232/rs232_exchange.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv {

namespace {
// The boot loader answers flash and EEPROM reads in blocks of this size.
constexpr std::uint32_t kReadBlock = 128;
}  // namespace

bool RS232_I00::blankCheckDevice(std::int32_t /*memory*/, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  return blankCheck(page, low, high, rs232::kBareBlank);
}

void RS232_I00::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                           bool verify) {
  ReadFrame frame{low, high, rs232::kEndReadI00, rs232::kBareRead};
  const std::int32_t memory = image.memory.current();
  if (memory == 0 || memory == 1) {
    frame.low = low & ~(kReadBlock - 1);
    frame.high = high | (kReadBlock - 1);
  }
  readRange(image, bufferOffset, low, high, verify, frame);
}

}  // namespace kv
