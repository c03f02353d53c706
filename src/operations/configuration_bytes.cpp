/*
 * Holds the tables of special bytes and fuses, looked up by number, and builds the texts that
 * write them. byteValue turns an answer's digits into a number, changeFuse alters the masked bits
 * of such a number, and fuseByteRecord wraps a value as a record by way of specialByteWrite.
 */
#include "operations/configuration_bytes.h"

#include <array>

#include "frame/hex_text.h"

namespace kv::ops {

namespace {

// A row's position is the index callers pass, so inserting or moving a row changes the meaning of
// the indices after it. A kSpecialByteCount larger than the list would still compile and leave
// blank rows at the end.
constexpr std::array<SpecialByte, kSpecialByteCount> kSpecialBytes{{
    {"BOOTLOADER_VERSION", "read_boot_loader_version", ""},
    {"SOFTWARE_BOOT_VECTOR", "read_sbv", "prog_sbv"},
    {"SOFTWARE_SECURITY_BYTE", "read_ssb", "prog_ssb"},
    {"BOOT_STATUS_BYTE", "read_bsb", "prog_bsb"},
    {"HARDWARE_BYTE", "read_hardware_byte", "prog_hardware_byte"},
    {"EXTRA_BYTE", "read_eb", "prog_eb"},
    {"DEVICE_BOOT_ID1", "read_device_boot_id_1", ""},
    {"DEVICE_BOOT_ID2", "read_device_boot_id_2", ""},
    {"DEVICE_MANUF_ID", "read_manuf_id", ""},
    {"DEVICE_ID1", "read_family_code_id", ""},
    {"DEVICE_ID2", "read_device_name_id", ""},
    {"DEVICE_ID3", "read_device_rev_id", ""},
    {"BTC_1", "read_btc1", "prog_btc1"},
    {"BTC_2", "read_btc2", "prog_btc2"},
    {"BTC_3", "read_btc3", "prog_btc3"},
    {"NNB", "read_nnb", "prog_nnb"},
    {"CRIS", "read_cris", "prog_cris"},
    {"P1_CONF", "read_p1cf", "prog_p1cf"},
    {"P3_CONF", "read_p3cf", "prog_p3cf"},
    {"P4_CONF", "read_p4cf", "prog_p4cf"},
}};

// With a mask of 0, as in the first and last rows, changeFuse returns the value unchanged.
constexpr std::array<Fuse, 4> kFuses{{
    {"OSC_FUSE", 0, "", ""},
    {"BLJB_FUSE", 0x40, "enable_bljb_fuse", "disable_bljb_fuse"},
    {"X2_FUSE", 0x80, "enable_x2_fuse", "disable_x2_fuse"},
    {"SELBOOT_FUSE", 0, "", ""},
}};

}  // namespace

std::optional<SpecialByte> specialByte(std::int32_t index) {
  if (index < 0 || index >= kSpecialByteCount) return std::nullopt;
  return kSpecialBytes[static_cast<std::size_t>(index)];
}

std::string specialByteWrite(std::string_view entryText, std::uint8_t value) {
  std::string frame(entryText);
  appendHexN(frame, value, 2);
  frame += recordChecksum(frame);
  return frame;
}

std::optional<std::uint8_t> byteValue(std::string_view result) {
  // Two digits at most keep the number within 255, so the final cast loses nothing: "3F" gives 3 *
  // 16 + 15 = 63.
  if (result.empty() || result.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (const char c : result) {
    const std::uint8_t digit = detail::kHexValue[static_cast<unsigned char>(c)];
    if (digit > 0xF) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<Fuse> fuse(std::int32_t number) {
  if (number < 0 || number >= static_cast<std::int32_t>(kFuses.size())) return std::nullopt;
  return kFuses[static_cast<std::size_t>(number)];
}

std::uint8_t changeFuse(std::uint8_t value, std::uint8_t mask, FuseChange change) {
  // Enabling clears the bit and disabling sets it: with mask 0x40, enabling turns 0xFF into 0xBF
  // and disabling turns it back.
  return static_cast<std::uint8_t>(change == FuseChange::enable ? value & ~mask : value | mask);
}

std::string fuseByteRecord(std::uint8_t value) { return specialByteWrite(":01000000", value); }

}  // namespace kv::ops
