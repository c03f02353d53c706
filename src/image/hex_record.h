// One Intel HEX record line: parsed into plain values as the reader takes it,
// and built as the writer emits it.
//
// A line as the reader sees it, by character position:
//   0 ':'   1-2 byte count n   3-6 address   7-8 type (read as decimal)
//   9...    data, two characters a byte (types 2 and 4: a 4-character value)
//   last two characters: the checksum, compared as text with recordChecksum
// Numeric fields convert like strtol/atoi: a damaged digit is caught only by
// the checksum test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frame/status.h"

namespace kv::image {

// The longest line the reader takes, without its line end.
inline constexpr std::size_t kMaxRecordLine = 254;

inline constexpr int kDataRecord = 0;
inline constexpr int kEndOfFileRecord = 1;
inline constexpr int kExtendedSegmentRecord = 2;
inline constexpr int kExtendedLinearRecord = 4;

inline constexpr std::string_view kEndOfFileLine = ":00000001FF";

// The most digit pairs a line the reader takes can hold.
inline constexpr std::size_t kMaxRecordPairs = (kMaxRecordLine - 1) / 2;

struct HexRecord {
  STATUS status = PASS;  // PASS, HEX_SYNTAX_ERROR or HEX_CHECKSUM_ERROR
  int type = 0;
  std::int32_t count = 0;     // n, as converted (a sign is possible)
  std::uint32_t address = 0;  // the address field
  std::uint32_t value = 0;    // types 2 and 4
  std::string_view data;      // data records: exactly 2n characters of the line
  // A data record whose characters are all upper-case hexadecimal digits has
  // its pairs decoded here, the data bytes from the fifth pair on (what
  // recordByte gives for each, as unsigned bytes).
  bool plain = false;
  std::array<std::uint8_t, kMaxRecordPairs> pairs{};
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {pairs.data() + 4, plain ? static_cast<std::size_t>(count) : 0};
  }
};

// Parses a line already cut at its line end and upper-cased. A line that
// passes the checksum test but is too short for the fields its type needs
// (or for the data its count asks for) is a syntax error: checksum
// characters are never taken for data. Types other than 0, 1, 2 and 4 are
// returned unparsed beyond the type, to be skipped.
// Lines of plain upper-case digits, nearly every line of a real file, are
// decoded in one pass; any other line takes the strtol rules field by field.
HexRecord parseHexRecord(std::string_view line);

namespace detail {
// The field-by-field rules alone, for any line: what parseHexRecord gives,
// except that it decodes no bytes (plain stays false).
HexRecord parseHexRecordByFields(std::string_view line);
}  // namespace detail

// Byte k of a data record's data, converted like strtol with base 16.
std::int32_t recordByte(std::string_view data, std::size_t k);

// Record lines without their line end, appended to `out`.
enum class AddressForm { linear, segment };
// The extended address record announcing a 64 KB page.
void appendExtendedAddressRecord(std::string& out, AddressForm form, std::uint32_t page);
// A data record of 1 to 255 bytes; each element's low 8 bits are written.
void appendDataRecord(std::string& out, std::uint16_t address, std::span<const std::int32_t> bytes);

}  // namespace kv::image
