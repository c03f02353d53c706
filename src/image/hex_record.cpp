#include "image/hex_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/hex_text.h"

namespace kv::image {

namespace {

// ':' + count + address + type + checksum: the shortest line whose fields do
// not overlap its checksum.
constexpr std::size_t kShortestRecord = 11;
constexpr std::size_t kDataStart = 9;
constexpr std::size_t kChecksumLength = 2;
constexpr std::size_t kAddressValueLength = 4;

void appendChecksum(std::string& line, std::size_t recordStart) {
  line.append(recordChecksum(std::string_view(line).substr(recordStart)));
}

// Two characters, read as one 16-bit word in memory order, to the byte value
// they spell as upper-case hexadecimal digits; 0x100 and above when either is
// anything else.
constexpr std::array<std::uint16_t, 65536> kPairValue = [] {
  std::array<std::uint8_t, 256> digit{};
  digit.fill(0xFF);
  for (std::uint8_t i = 0; i < 16; ++i) digit[static_cast<unsigned char>(kv::detail::kHexDigits[i])] = i;
  std::array<std::uint16_t, 65536> values{};
  for (std::size_t first = 0; first < 256; ++first) {
    for (std::size_t second = 0; second < 256; ++second) {
      const std::size_t word = std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second;
      values[word] = digit[first] < 16 && digit[second] < 16
                         ? static_cast<std::uint16_t>(digit[first] * 16 + digit[second])
                         : std::uint16_t{0x100};
    }
  }
  return values;
}();

// The two upper-case digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> kDigitPairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = {kv::detail::kHexDigits[i >> 4], kv::detail::kHexDigits[i & 0xFU]};
  return pairs;
}();

bool isDecimal(char c) { return c >= '0' && c <= '9'; }

// A line of ':' and an odd number of digit pairs, all plain upper-case digits,
// of the reader's length: its fields come straight from the pairs. Such a
// line reads exactly as the field-by-field rules read it. False for any other
// line.
bool parsePlain(std::string_view line, HexRecord& record) {
  if (line.size() < kShortestRecord || line.size() > kMaxRecordLine || line[0] != ':' || line.size() % 2 == 0) {
    return false;
  }
  const std::size_t count = (line.size() - 1) / 2;
  unsigned bad = 0;
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t word = 0;
    std::memcpy(&word, line.data() + 1 + 2 * i, 2);
    const unsigned value = kPairValue[word];
    bad |= value;
    record.pairs[i] = static_cast<std::uint8_t>(value);
    sum += value;
  }
  if (bad > 0xFF) return false;
  // The checksum pair is in the sum too: a good record sums to 0.
  if ((sum & 0xFFU) != 0) {
    record.status = HEX_CHECKSUM_ERROR;
    return true;
  }
  record.type = isDecimal(line[7]) && isDecimal(line[8]) ? (line[7] - '0') * 10 + (line[8] - '0')
                                                         : static_cast<int>(strtolField(line.substr(7, 2), 10));
  const auto& pairs = record.pairs;
  record.count = pairs[0];
  record.address = static_cast<std::uint32_t>(pairs[1]) << 8 | pairs[2];
  const std::size_t room = line.size() - kChecksumLength - kDataStart;
  switch (record.type) {
    case kDataRecord: {
      const std::size_t wanted = 2 * static_cast<std::size_t>(record.count);
      if (wanted > room) {
        record.status = HEX_SYNTAX_ERROR;
        return true;
      }
      record.data = line.substr(kDataStart, wanted);
      record.plain = true;
      break;
    }
    case kExtendedSegmentRecord:
    case kExtendedLinearRecord:
      if (room < kAddressValueLength) {
        record.status = HEX_SYNTAX_ERROR;
        return true;
      }
      record.value = static_cast<std::uint32_t>(pairs[4]) << 8 | pairs[5];
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

HexRecord parseHexRecord(std::string_view line) {
  HexRecord record;
  if (parsePlain(line, record)) return record;
  return detail::parseHexRecordByFields(line);
}

HexRecord detail::parseHexRecordByFields(std::string_view line) {
  HexRecord record;
  if (line.empty() || line[0] != ':' || line.size() < kChecksumLength + 1) {
    record.status = HEX_SYNTAX_ERROR;
    return record;
  }
  const std::size_t checksumAt = line.size() - kChecksumLength;
  if (recordChecksum(line.substr(1, checksumAt - 1)) != line.substr(checksumAt)) {
    record.status = HEX_CHECKSUM_ERROR;
    return record;
  }
  if (line.size() < kShortestRecord) {
    record.status = HEX_SYNTAX_ERROR;
    return record;
  }
  record.type = static_cast<int>(strtolField(line.substr(7, 2), 10));
  record.count = static_cast<std::int32_t>(strtolField(line.substr(1, 2), 16));
  record.address = static_cast<std::uint32_t>(strtolField(line.substr(3, 4), 16));
  const std::size_t room = checksumAt - kDataStart;
  switch (record.type) {
    case kDataRecord: {
      const std::size_t wanted = record.count > 0 ? 2 * static_cast<std::size_t>(record.count) : 0;
      if (wanted > room) {
        record.status = HEX_SYNTAX_ERROR;
        return record;
      }
      record.data = line.substr(kDataStart, wanted);
      break;
    }
    case kExtendedSegmentRecord:
    case kExtendedLinearRecord:
      if (room < kAddressValueLength) {
        record.status = HEX_SYNTAX_ERROR;
        return record;
      }
      record.value = static_cast<std::uint32_t>(strtolField(line.substr(kDataStart, kAddressValueLength), 16));
      break;
    default:
      break;
  }
  return record;
}

std::int32_t recordByte(std::string_view data, std::size_t k) {
  return static_cast<std::int32_t>(strtolField(data.substr(2 * k, 2), 16));
}

void appendExtendedAddressRecord(std::string& out, AddressForm form, std::uint32_t page) {
  const std::size_t start = out.size();
  if (form == AddressForm::linear) {
    out.append(":02000004");
    appendHexN(out, page, 4);
  } else {
    out.append(":02000002");
    appendHexN(out, page * 4096U, 4);
  }
  appendChecksum(out, start);
}

void appendDataRecord(std::string& out, std::uint16_t address, std::span<const std::int32_t> bytes) {
  if (bytes.size() <= 0xFF) {
    // Every field is one or more bytes of two digits, so the checksum comes
    // from the values: what recordChecksum would read back from the text.
    const std::size_t start = out.size();
    out.resize(start + 1 + 2 * (bytes.size() + 5));
    char* at = out.data() + start;
    *at++ = ':';
    unsigned sum = 0;
    const auto pair = [&](unsigned value) {
      sum += value;
      std::memcpy(at, kDigitPairs[value].data(), 2);
      at += 2;
    };
    pair(static_cast<unsigned>(bytes.size()));
    pair(address >> 8U);
    pair(address & 0xFFU);
    pair(0);
    for (const std::int32_t byte : bytes) pair(static_cast<unsigned>(byte) & 0xFFU);
    pair((0U - sum) & 0xFFU);
    return;
  }
  const std::size_t start = out.size();
  out.push_back(':');
  appendHexN(out, static_cast<std::uint32_t>(bytes.size()), 2);
  appendHexN(out, address, 4);
  out.append("00");
  for (const std::int32_t byte : bytes) appendHexN(out, static_cast<std::uint32_t>(byte) & 0xFFU, 2);
  appendChecksum(out, start);
}

}  // namespace kv::image
