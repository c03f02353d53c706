/*
 * Works out how long a frame holds the bus. canFrameBits() lays out the real bit sequence, CRC
 * included, because the number of stuff bits depends on the content: two frames of equal length
 * can take different times. canFrameTime() then divides by a rate in bit/s, such as canBitRate()
 * gives.
 */
#include "sim/can_bus_time.h"

#include <array>
#include <vector>

namespace kv::sim {

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x4599;
// CRC delimiter, ACK slot and delimiter, end of frame, intermission.
constexpr std::size_t kUnstuffedTail = 1 + 1 + 1 + 7 + 3;

void push(std::vector<bool>& bits, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1U) != 0);
}

// A 15-bit register fed first bit first: the polynomial is applied whenever the incoming bit
// differs from the one shifted out at the top.
std::uint16_t crc15(const std::vector<bool>& bits) {
  std::uint16_t crc = 0;
  for (const bool bit : bits) {
    const bool top = ((crc >> 14) & 1U) != 0;
    crc = static_cast<std::uint16_t>((crc << 1) & 0x7FFF);
    if (bit != top) crc ^= kCrcPolynomial;
  }
  return crc;
}

}  // namespace

std::size_t canFrameBits(std::uint32_t id, std::span<const std::uint8_t> data) {
  std::vector<bool> bits;
  bits.push_back(false);  // SOF, dominant
  push(bits, id & 0x7FFU, 11);
  bits.insert(bits.end(), {false, false, false});  // RTR, IDE, r0: a data frame, 11 bits
  push(bits, static_cast<std::uint32_t>(data.size()), 4);
  for (const std::uint8_t byte : data) push(bits, byte, 8);
  // The CRC is computed over the bits so far, before its own 15 are appended.
  push(bits, crc15(bits), 15);
  std::size_t stuffed = 0;
  int run = 0;
  bool last = true;
  for (const bool bit : bits) {
    if (run > 0 && bit == last) {
      ++run;
    } else {
      run = 1;
      last = bit;
    }
    // Five zeros and then four ones need two stuff bits: the one stuffed after the zeros counts as
    // the first of five ones.
    if (run == 5) {
      // The stuff bit is the complement, and starts the next run.
      ++stuffed;
      last = !bit;
      run = 1;
    }
  }
  // A frame without data has 34 + 13 = 47 bits before stuffing.
  return bits.size() + stuffed + kUnstuffedTail;
}

std::uint32_t canBitRate(int code) {
  static constexpr std::array<std::uint32_t, 9> kRates{10'000,  20'000,  50'000,  100'000,  125'000,
                                                       250'000, 500'000, 800'000, 1'000'000};
  if (code < 0 || code >= static_cast<int>(kRates.size())) return 0;
  return kRates[static_cast<std::size_t>(code)];
}

std::chrono::nanoseconds canFrameTime(std::uint32_t id, std::span<const std::uint8_t> data, std::uint32_t bitRate) {
  if (bitRate == 0) return std::chrono::nanoseconds::zero();
  const auto bits = static_cast<std::int64_t>(canFrameBits(id, data));
  // Adding bitRate - 1 rounds the division up; 111 bits at 500,000 bit/s take 222,000 ns.
  return std::chrono::nanoseconds((bits * 1'000'000'000LL + bitRate - 1) / bitRate);
}

}  // namespace kv::sim
