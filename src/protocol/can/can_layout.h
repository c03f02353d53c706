// Wire constants of the CAN boot-loader families: the frame text the engines
// hand to the port, where they write their fields into the command templates
// and their own time-outs.
//
// A frame is written as text: three hexadecimal digits of the identifier
// (positions 0 to 2), two of the data length (3 and 4), then two per data
// byte, data byte k at positions 5 + 2k and 6 + 2k.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::can {

inline constexpr std::size_t kIdDigits = 3;
inline constexpr std::size_t kMaxDataBytes = 8;  // the data of a received frame

inline constexpr std::size_t kNodePos = 5;        // "select_can_node": hex2(node)
inline constexpr std::size_t kMemoryCodePos = 5;  // "read_memory": the memory code
inline constexpr std::size_t kLowPos = 7;         // blank-check and read frames: hex4(low)
inline constexpr std::size_t kHighPos = 11;       // hex4(high)

// An identifier whose low four bits are this answers for a protected device.
inline constexpr std::uint32_t kProtectedIdBits = 6;

// Time-outs of the engines, in milliseconds.
inline constexpr std::uint16_t kSelectNodeTimeoutMs = 2000;
inline constexpr std::uint16_t kCommandTimeoutMs = 1000;
inline constexpr std::int32_t kFrameTimeoutMs = 5000;  // data, read and blank-check replies

// CAN_02: read-back passes of a data frame, and how deep a byte that did not
// take is re-programmed from inside its own read-back before it fails.
inline constexpr int kRepairPasses = 4;
inline constexpr int kMaxRepairDepth = 4;
inline constexpr std::size_t kRepairStackSize = 1024;

}  // namespace kv::can
