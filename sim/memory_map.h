// The memories of a simulated target: flash in 64 KiB pages, EEPROM, a custom
// area, the boot loader (its own memory, or an area at the bottom of the
// flash), signature, security and configuration bytes. Erased bytes are FF.
//
// The 32 configuration bytes hold the special bytes, by cell (ConfigCell):
// the hardware byte with the fuse bits (X2 bit 7, BLJB bit 6; a fuse is on
// when its bit is clear), the boot-loader version, the software boot vector
// and so on, and in bit 0 of cells 17 to 19 the size of a boot-loader area at
// the bottom of the flash (all three set: none). The four signature bytes
// are the manufacturer, family, name and revision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv::sim {

// By the host's buffer index of each memory.
enum class Memory : int {
  flash = 0,
  eeprom = 1,
  custom = 2,
  bootloader = 3,
  signature = 6,
  security = 7,
  configuration = 8,
};

struct MemorySizes {
  std::uint32_t flash = 0x10000;  // in 64 KiB pages beyond the first
  std::uint32_t eeprom = 0;
  std::uint32_t custom = 0;
  std::uint32_t bootloader = 0;       // the boot loader's own memory
  std::uint32_t bootAreaInFlash = 0;  // or its bytes at the bottom of the flash
};

// The special bytes' cells in the configuration memory.
enum ConfigCell : std::uint32_t {
  hardwareByte = 0,
  bootLoaderVersion = 1,
  softwareBootVector = 2,
  softwareSecurityByte = 3,
  extraByte = 5,
  deviceBootId1 = 6,
  deviceBootId2 = 7,
  btc1 = 8,
  btc2 = 9,
  btc3 = 10,
  nnb = 11,
  cris = 12,
  p1Conf = 13,
  p3Conf = 14,
  p4Conf = 15,
  bootSizeBit0 = 17,  // to 19
};

class MemoryMap {
 public:
  explicit MemoryMap(const MemorySizes& sizes);

  // nullopt for a memory the target does not have.
  [[nodiscard]] const std::vector<std::uint8_t>* bytes(Memory memory) const;
  [[nodiscard]] std::vector<std::uint8_t>* bytes(Memory memory);
  [[nodiscard]] std::optional<std::uint8_t> read(Memory memory, std::uint32_t address) const;
  // Programs a byte (flash bits only go from 1 to 0: the byte is ANDed in,
  // as is the security byte). False for an address the memory lacks; the
  // boot loader's own area is kept and counts as written.
  bool program(Memory memory, std::uint32_t address, std::uint8_t value);
  // The first address in [from, to] that does not hold FF; an address the
  // memory lacks counts as blank.
  [[nodiscard]] std::optional<std::uint32_t> firstNonBlank(Memory memory, std::uint32_t from, std::uint32_t to) const;

  // Erases the flash outside the boot-loader area and the security byte.
  void eraseFlash();

  // A power cut in the middle of a write: once `bytes` more bytes have been
  // programmed the supply goes, as the next byte is written (that one and
  // every later one is not stored), so that the page being written holds
  // part of the new bytes and part of what it held. The model that owns the
  // memory then answers nothing until the power is back; what was stored
  // stays.
  void cutPowerAfter(std::size_t bytes) { powerLeft_ = bytes; }
  void restorePower() {
    powerLeft_.reset();
    powered_ = true;
  }
  [[nodiscard]] bool powered() const { return powered_; }

  [[nodiscard]] std::uint32_t bootAreaInFlash() const { return bootArea_; }
  // Protection of a memory from the security byte: 0 none, 1 write, 2 read
  // and write, 3 read and write and no further change.
  [[nodiscard]] int protectionLevel(Memory memory) const;
  // The security-byte code of a level (the same in the flash and the EEPROM
  // nibble): 0 7, 1 6, 2 5, 3 3.
  static std::uint8_t levelCode(int level);

  std::uint8_t bootStatus = 0xFF;  // the boot status byte

 private:
  std::vector<std::uint8_t> flash_, eeprom_, custom_, bootloader_, signature_, security_, configuration_;
  std::uint32_t bootArea_ = 0;
  std::optional<std::size_t> powerLeft_;
  bool powered_ = true;
};

}  // namespace kv::sim
