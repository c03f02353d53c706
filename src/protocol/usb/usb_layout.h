// Wire constants of the USB DFU boot-loader families: the frame layouts, the
// DFU status values the engines judge, their tries and their time-outs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::usb {

// A program frame: a header of `headerBytes` (the command texts, the two
// addresses and zeros), zero padding that keeps each data byte at its address
// modulo the packet size, the data, then the suffix.
struct ProgramLayout {
  std::uint32_t packetSize;
  std::size_t headerZeroDigits;  // after the command texts and the addresses
  std::size_t suffixDigits;      // the DFU file suffix, all zero
};
// One-byte start command and one-byte memory code: 1 + 1 + 2 + 2 + 26 = 32.
inline constexpr ProgramLayout kProgram00{32, 52, 32};
// Two-byte start command: 2 + 2 + 2 + 58 = 64, and no suffix.
inline constexpr ProgramLayout kProgram02{64, 116, 0};

// "read_memory" of USB_DFU_00 and _01: its second byte is the memory code.
inline constexpr std::size_t kReadMemoryCodePos = 2;
// "select_memory_page": the page at its fourth byte (01) or its fourth and
// fifth (02).
inline constexpr std::size_t kPagePos = 6;
inline constexpr int kPageDigits01 = 2;
inline constexpr int kPageDigits02 = 4;

// The DFU status record: bStatus, bwPollTimeout[3], bState, iString.
inline constexpr std::int32_t kStatusRecordSize = 6;
// bStatus values the engines act on.
inline constexpr std::uint8_t kErrFile = 2;
inline constexpr std::uint8_t kErrWrite = 3;
inline constexpr std::uint8_t kErrCheckErased = 5;

// Status requests before the engine gives up.
inline constexpr int kStatusTries00 = 5;
inline constexpr int kStatusTries02 = 10;

// The upload buffer of a read block.
inline constexpr std::size_t kUploadSize = 4096;
// A failed blank check uploads the page-relative address, high byte first.
inline constexpr std::int32_t kBlankAddressBytes = 2;

// Time-outs of the engines, in milliseconds.
inline constexpr std::int32_t kUploadTimeoutMs = 3000;
inline constexpr std::int32_t kReplyByteTimeoutMs = 1000;
inline constexpr std::int32_t kBlankAddressTimeoutMs = 5000;
inline constexpr std::uint16_t kCommandTimeoutMs = 1000;
// After the start command and its empty download.
inline constexpr unsigned kStartWaitMs = 300;

}  // namespace kv::usb
