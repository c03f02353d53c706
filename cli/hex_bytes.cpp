/*
 * Turns Intel HEX text into a map from absolute address to byte. readHexBytes takes the file line
 * by line, recordBytes decodes each line, and address records set the upper part added to the data
 * records that follow. An end record, or a line that does not decode, stops the reading with what
 * was gathered so far, so a file that cannot be opened gives an empty map.
 */
#include "hex_bytes.h"

#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace kvisp {

namespace {

std::optional<std::vector<std::uint8_t>> recordBytes(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The shortest record is the colon and five bytes of two digits, 11 characters; digit pairs
  // after one colon make the length odd.
  if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    unsigned value = 0;
    for (const char c : line.substr(i, 2)) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  // count, address, type, data, checksum
  if (bytes.size() != std::size_t{bytes[0]} + 5) return std::nullopt;
  return bytes;
}

}  // namespace

std::map<std::uint32_t, std::uint8_t> readHexBytes(const std::string& path) {
  std::map<std::uint32_t, std::uint8_t> bytes;
  std::ifstream file(path);
  std::uint32_t upper = 0;
  for (std::string line; std::getline(file, line);) {
    const auto record = recordBytes(line);
    if (!record) break;
    const auto& r = *record;
    const std::uint32_t offset = static_cast<std::uint32_t>(r[1] << 8 | r[2]);
    const std::uint8_t type = r[3];
    if (type == 0) {
      for (std::size_t i = 0; i < r[0]; ++i) bytes[upper + offset + static_cast<std::uint32_t>(i)] = r[4 + i];
    } else if (type == 1) {
      break;
    } else if (type == 2 && r[0] == 2) {
      // A segment counts in units of 16 bytes: 0x1000 gives 0x10000.
      upper = static_cast<std::uint32_t>(r[4] << 8 | r[5]) << 4;
    } else if (type == 4 && r[0] == 2) {
      // Here the value is the address's top 16 bits: 0x0001 gives 0x10000.
      upper = static_cast<std::uint32_t>(r[4] << 8 | r[5]) << 16;
    }
  }
  return bytes;
}

}  // namespace kvisp
