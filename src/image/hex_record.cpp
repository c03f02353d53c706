#include "image/hex_record.h"

#include "image/hex_text.h"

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

}  // namespace

HexRecord parseHexRecord(std::string_view line) {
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
  const std::size_t start = out.size();
  out.push_back(':');
  appendHexN(out, static_cast<std::uint32_t>(bytes.size()), 2);
  appendHexN(out, address, 4);
  out.append("00");
  for (const std::int32_t byte : bytes) appendHexN(out, static_cast<std::uint32_t>(byte) & 0xFFU, 2);
  appendChecksum(out, start);
}

}  // namespace kv::image
