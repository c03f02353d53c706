/*
 * Builds the ASCII records sent to the boot loaders. Templates from the command table get their
 * fields written in first and the checksum appended last, because the checksum covers the
 * filled-in digits. Data records need no template and are assembled from their parts.
 */
#include "protocol/rs232/rs232_frames.h"

#include "frame/hex_text.h"
#include "protocol/frame_fields.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv::rs232 {

std::string withChecksum(std::string_view record) { return std::string(record) + recordChecksum(record); }

std::optional<std::string> withChecksumOver(std::string_view record, std::size_t first, std::size_t count) {
  // Testing the start first keeps the unsigned subtraction from wrapping.
  if (first > record.size() || count > record.size() - first) return std::nullopt;
  // The span holds no ':', so the checksum starts at its first character.
  return std::string(record) + recordChecksum(record.substr(first, count));
}

// Address 0x10, type "00" and the bytes 1 and 2 give ":020010000102" plus the checksum. The
// two-digit length field has room for at most 255 bytes.
std::string dataRecord(std::uint32_t address, std::string_view recordType, std::span<const std::int32_t> bytes) {
  std::string record = ":" + hexN(static_cast<std::uint32_t>(bytes.size()), 2) + hexN(address, 4);
  record += recordType;
  record.reserve(record.size() + 2 * bytes.size() + 2);
  // The mask keeps a negative element to one byte: -1 becomes 0xFF.
  for (const std::int32_t value : bytes) record += hexN(static_cast<std::uint32_t>(value) & 0xFFU, 2);
  return withChecksum(record);
}

std::optional<std::string> pageRecord(std::string_view tmpl, std::uint32_t page) {
  auto frame = withFields(tmpl, {{kPagePos, hexN(page, 1)}});
  if (!frame) return std::nullopt;
  return withChecksum(*frame);
}

std::optional<std::string> rangeRecord(std::string_view tmpl, std::uint32_t low, std::uint32_t high) {
  auto frame = withFields(tmpl, {{kLowPos, hexN(low, 4)}, {kHighPos, hexN(high, 4)}});
  if (!frame) return std::nullopt;
  return withChecksum(*frame);
}

std::optional<std::string> readRecord(std::string_view tmpl, std::uint32_t low, std::uint32_t high,
                                      std::string_view memoryCode) {
  // An empty memory code overwrites nothing, but position 17 must still lie within the template or
  // at its end. The checksum span then needs 19 characters, so a shorter template gives nullopt.
  auto frame =
      withFields(tmpl, {{kLowPos, hexN(low, 4)}, {kHighPos, hexN(high, 4)}, {kMemoryCodePos, std::string(memoryCode)}});
  if (!frame) return std::nullopt;
  return withChecksumOver(*frame, kReadRecordFirst, kReadRecordCount);
}

}  // namespace kv::rs232
