// Frame builders of the serial families: pure functions of the command
// template and plain values. A template too short for its fields gives
// nullopt (the command-table entry is unusable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::rs232 {

// The record followed by the checksum of its text after the ':'.
std::string withChecksum(std::string_view record);

// The record followed by the checksum of `count` characters from `first`;
// nullopt when they are not all inside the record.
std::optional<std::string> withChecksumOver(std::string_view record, std::size_t first, std::size_t count);

// ":" + hex2(n) + hex4(address) + recordType + hex2 of each byte + checksum.
// Each element holds one byte value; only its low eight bits are sent.
std::string dataRecord(std::uint32_t address, std::string_view recordType, std::span<const std::int32_t> bytes);

// The shapes the engines send:
// hex1(page) at the page position, checksummed over the rest.
std::optional<std::string> pageRecord(std::string_view tmpl, std::uint32_t page);
// hex4(low) and hex4(high) at their positions, checksummed over the rest.
std::optional<std::string> rangeRecord(std::string_view tmpl, std::uint32_t low, std::uint32_t high);
// hex4(low), hex4(high) and, when given, the memory code at their positions,
// checksummed over positions 1 to 18.
std::optional<std::string> readRecord(std::string_view tmpl, std::uint32_t low, std::uint32_t high,
                                      std::string_view memoryCode = {});

}  // namespace kv::rs232
