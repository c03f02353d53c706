// Wire constants of the serial boot-loader families: where the engines write
// their fields into the command templates, the reply buffers and the engines'
// own time-outs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::rs232 {

// A record is ":" LL AAAA TT followed by its data: position 9 is the first
// data character.
inline constexpr std::size_t kPagePos = 9;         // "select_memory_page": hex1(page)
inline constexpr std::size_t kLowPos = 9;          // blank-check and read records: hex4(low)
inline constexpr std::size_t kHighPos = 13;        // hex4(high)
inline constexpr std::size_t kMemoryCodePos = 17;  // S series "read_memory": the memory code
// "read_memory" is checksummed over positions 1 to 18 only.
inline constexpr std::size_t kReadRecordFirst = 1;
inline constexpr std::size_t kReadRecordCount = 18;

// Reply buffers, zero terminator included.
inline constexpr std::size_t kReplySize = 4096;
inline constexpr std::size_t kBlankReplySize = 64;
inline constexpr std::size_t kSecurityReplySize = 128;
inline constexpr std::size_t kSyncReplySize = 8;

// Time-outs of the engines, in milliseconds.
inline constexpr std::uint16_t kSyncTimeoutMs = 1000;
inline constexpr std::uint16_t kCommandTimeoutMs = 1000;
inline constexpr std::uint16_t kProgramTimeoutMs = 2000;
inline constexpr std::uint16_t kReadTimeoutMs = 5000;
inline constexpr std::uint16_t kBlankCheckTimeoutMsI = 20000;
inline constexpr std::uint16_t kBlankCheckTimeoutMsS = 5000;
inline constexpr std::uint16_t kSecurityReadTimeoutMs = 5000;
inline constexpr std::int32_t kSecurityReadCount = 30;

// End characters handed to the driver.
inline constexpr char kEndNone = '\0';
inline constexpr char kEndLine = '\n';
inline constexpr char kEndCounted = 'W';  // execCmd with a reply length
inline constexpr char kEndReadI00 = 'Z';

}  // namespace kv::rs232
