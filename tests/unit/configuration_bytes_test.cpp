// The special-byte and fuse tables and their frames and values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "operations/configuration_bytes.h"

namespace kv::ops {
namespace {

// The rows are a sample with gaps, so the index is stated in each one and not taken from the
// position. An empty write entry marks a byte that can only be read.
TEST(ConfigurationBytes, SpecialBytesByIndex) {
  struct Row {
    int index;
    const char* name;
    const char* read;
    const char* write;
  };
  const Row rows[] = {
      {0, "BOOTLOADER_VERSION", "read_boot_loader_version", ""},
      {1, "SOFTWARE_BOOT_VECTOR", "read_sbv", "prog_sbv"},
      {3, "BOOT_STATUS_BYTE", "read_bsb", "prog_bsb"},
      {4, "HARDWARE_BYTE", "read_hardware_byte", "prog_hardware_byte"},
      {6, "DEVICE_BOOT_ID1", "read_device_boot_id_1", ""},
      {8, "DEVICE_MANUF_ID", "read_manuf_id", ""},
      {11, "DEVICE_ID3", "read_device_rev_id", ""},
      {12, "BTC_1", "read_btc1", "prog_btc1"},
      {16, "CRIS", "read_cris", "prog_cris"},
      {19, "P4_CONF", "read_p4cf", "prog_p4cf"},
  };
  for (const auto& row : rows) {
    const auto byte = specialByte(row.index);
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(byte) << row.index;
    EXPECT_EQ(byte->name, row.name);
    EXPECT_EQ(byte->readEntry, row.read);
    EXPECT_EQ(byte->writeEntry, row.write);
  }
  int writable = 0;
  // Counting over the whole table covers the indices the sample leaves out. Seven of the 20 have
  // no write entry (0 and 6 to 11), which leaves 13.
  for (int i = 0; i < kSpecialByteCount; ++i) writable += specialByte(i)->writeEntry.empty() ? 0 : 1;
  EXPECT_EQ(writable, 13) << "0 and 6 to 11 cannot be written";
  for (const int outside : {-1, 20, 1000}) EXPECT_FALSE(specialByte(outside)) << outside;
}

// The checksum is the two's complement of the sum of the bytes, with the value included and a
// leading colon skipped. For ":030000030200" and 0x55 the sum is 03 + 03 + 02 + 55 = 5D, and 100 -
// 5D = A3.
TEST(ConfigurationBytes, WritesAppendTheValueAndTheChecksumOfTheWholeText) {
  EXPECT_EQ(specialByteWrite("0400", 0), "040000FC");
  EXPECT_EQ(specialByteWrite(":030000030200", 0x55), ":03000003020055A3");
  EXPECT_EQ(specialByteWrite(":01000200", 0xFC), ":01000200FC01");
  EXPECT_EQ(specialByteWrite("", 0x10), "10F0");
}

// An empty optional means refused, which differs from the valid value 0. Nothing is trimmed or
// skipped, so a blank, a line end or a prefix such as "0x" makes the text invalid.
TEST(ConfigurationBytes, OnlyOneOrTwoHexadecimalDigitsAreAValue) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"FF", 0xFF}, {"7f", 0x7F}, {"0", 0},   {"A", 0xA}, {"00", 0},  {"", {}},  {"\r\n", {}},
      {"FFF", {}},  {"G0", {}},   {" F", {}}, {"F.", {}}, {"=F", {}}, {"X", {}}, {"0x", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(byteValue(text), value) << "[" << text << "]";
}

// Enabling a fuse clears its bit and disabling sets it, so the logic is inverted: 0xFF with mask
// 0x80 enabled is 0x7F, and 0x80 with mask 0x40 disabled is 0xC0. The other bits stay as they
// were. OSC_FUSE has mask 0, so it has no single bit to change. fuseByteRecord wraps the byte in a
// one-byte record at address 0: 01 + 7F = 80, whose complement is again 80.
TEST(ConfigurationBytes, FusesAndTheirBits) {
  EXPECT_EQ(fuse(0)->name, "OSC_FUSE");
  EXPECT_EQ(fuse(0)->mask, 0);
  EXPECT_EQ(fuse(1)->name, "BLJB_FUSE");
  EXPECT_EQ(fuse(1)->enableEntry, "enable_bljb_fuse");
  EXPECT_EQ(fuse(2)->name, "X2_FUSE");
  EXPECT_EQ(fuse(2)->disableEntry, "disable_x2_fuse");
  EXPECT_EQ(fuse(3)->name, "SELBOOT_FUSE");
  EXPECT_FALSE(fuse(4));
  EXPECT_FALSE(fuse(-1));

  EXPECT_EQ(changeFuse(0xFF, 0x80, FuseChange::enable), 0x7F);
  EXPECT_EQ(changeFuse(0xFF, 0x40, FuseChange::enable), 0xBF);
  EXPECT_EQ(changeFuse(0x00, 0x80, FuseChange::disable), 0x80);
  EXPECT_EQ(changeFuse(0x80, 0x40, FuseChange::disable), 0xC0);
  EXPECT_EQ(fuseByteRecord(0x7F), ":010000007F80");
  EXPECT_EQ(fuseByteRecord(0xC0), ":01000000C03F");
}

}  // namespace
}  // namespace kv::ops
