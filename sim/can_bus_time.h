// The time a CAN frame takes on the bus: its bits, stuff bits included, at
// the bus's bit rate. A data frame with an 11-bit identifier is SOF, the
// identifier, RTR, IDE, r0, the length (4 bits), the data and the CRC-15,
// all of which the transmitter stuffs (a complementary bit after five equal
// ones), then the CRC delimiter, the ACK slot and delimiter, seven bits of
// end of frame and three of intermission.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::sim {

// The bits of the frame on the wire, from SOF to the end of intermission.
std::size_t canFrameBits(std::uint32_t id, std::span<const std::uint8_t> data);

// The bit rate in bit/s of an adapter's code "S0" to "S8" (10 kbit/s to
// 1 Mbit/s); 0 for another code.
std::uint32_t canBitRate(int code);

// The frame's time on a bus of that bit rate (rounded up to the nanosecond).
std::chrono::nanoseconds canFrameTime(std::uint32_t id, std::span<const std::uint8_t> data, std::uint32_t bitRate);

}  // namespace kv::sim
