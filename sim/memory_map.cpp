/*
 * Keeps each memory as a byte vector and sends reads, writes and blank checks through one lookup,
 * which gives null for a memory the target lacks. Programming spends the power-cut budget and
 * fails once it has run out; reads and the flash erase do not look at the power. Protection is
 * only decoded from the security byte here: neither read nor program enforces it, so that is up to
 * the caller.
 */
#include "sim/memory_map.h"

#include <algorithm>

namespace kv::sim {

namespace {
// What the boot loader's own bytes hold: anything but erased flash.
std::uint8_t bootByte(std::uint32_t address) { return static_cast<std::uint8_t>(0x5A ^ (address & 0xFF)); }
}  // namespace

MemoryMap::MemoryMap(const MemorySizes& sizes)
    : flash_(sizes.flash, 0xFF),
      eeprom_(sizes.eeprom, 0xFF),
      custom_(sizes.custom, 0xFF),
      bootloader_(sizes.bootloader, 0xFF),
      signature_{0x58, 0x4B, 0x56, 0x01},
      security_(1, 0xFF),
      configuration_(32, 0xFF),
      bootArea_(std::min<std::uint32_t>(sizes.bootAreaInFlash, static_cast<std::uint32_t>(flash_.size()))) {
  // bootArea_ was capped at the flash size, so this loop and the start of eraseFlash's fill stay
  // inside the vector.
  for (std::uint32_t a = 0; a < bootArea_; ++a) flash_[a] = bootByte(a);
  for (std::uint32_t a = 0; a < bootloader_.size(); ++a) bootloader_[a] = bootByte(a);
  configuration_[bootLoaderVersion] = 0x12;
  configuration_[softwareBootVector] = 0xFC;
  configuration_[deviceBootId1] = 0xD7;
  configuration_[deviceBootId2] = 0xA0;
  // The three size bits, inverted, are n of an area of 512 << n bytes.
  unsigned n = 0;
  while (n < 7 && (512U << n) < bootArea_) ++n;
  // An area of 2048 bytes gives n = 2 and bits = 5 (binary 101), so cells 17 to 19 get FF, FE and
  // FF.
  const unsigned bits = bootArea_ == 0 ? 7 : 7 - n;
  for (unsigned i = 0; i < 3; ++i)
    configuration_[bootSizeBit0 + i] = static_cast<std::uint8_t>(0xFE | ((bits >> i) & 1));
}

const std::vector<std::uint8_t>* MemoryMap::bytes(Memory memory) const {
  // The other overload only picks a member and changes nothing, so the cast is harmless; the
  // result goes out as const again.
  return const_cast<MemoryMap*>(this)->bytes(memory);
}

std::vector<std::uint8_t>* MemoryMap::bytes(Memory memory) {
  std::vector<std::uint8_t>* found = nullptr;
  switch (memory) {
    case Memory::flash:
      found = &flash_;
      break;
    case Memory::eeprom:
      found = &eeprom_;
      break;
    case Memory::custom:
      found = &custom_;
      break;
    case Memory::bootloader:
      found = &bootloader_;
      break;
    case Memory::signature:
      found = &signature_;
      break;
    case Memory::security:
      found = &security_;
      break;
    case Memory::configuration:
      found = &configuration_;
      break;
  }
  return found != nullptr && !found->empty() ? found : nullptr;
}

std::optional<std::uint8_t> MemoryMap::read(Memory memory, std::uint32_t address) const {
  const auto* memoryBytes = bytes(memory);
  if (memoryBytes == nullptr || address >= memoryBytes->size()) return std::nullopt;
  return (*memoryBytes)[address];
}

bool MemoryMap::program(Memory memory, std::uint32_t address, std::uint8_t value) {
  if (!powered_) return false;
  // With a budget of 2, two calls pass and the third finds 0 and switches the power off. A call
  // spends budget even when its address is then refused or lies in the boot area.
  if (powerLeft_ && (*powerLeft_)-- == 0) {
    powered_ = false;
    return false;
  }
  auto* memoryBytes = bytes(memory);
  if (memoryBytes == nullptr || address >= memoryBytes->size()) return false;
  if (memory == Memory::flash && address < bootArea_) return true;
  auto& byte = (*memoryBytes)[address];
  byte = (memory == Memory::flash || memory == Memory::security) ? (byte & value) : value;
  return true;
}

std::optional<std::uint32_t> MemoryMap::firstNonBlank(Memory memory, std::uint32_t from, std::uint32_t to) const {
  // 64 bits wide, so that the loop still ends when `to` is 0xFFFFFFFF.
  for (std::uint64_t a = from; a <= to; ++a) {
    const auto byte = read(memory, static_cast<std::uint32_t>(a));
    if (byte && *byte != 0xFF) return static_cast<std::uint32_t>(a);
  }
  return std::nullopt;
}

void MemoryMap::eraseFlash() {
  std::fill(flash_.begin() + bootArea_, flash_.end(), 0xFF);
  security_[0] = 0xFF;
}

int MemoryMap::protectionLevel(Memory memory) const {
  // The EEPROM's code is in the high nibble, that of any other memory in the low one: 0x57 reads
  // as level 2 for the EEPROM and 0 for the flash.
  const int shift = memory == Memory::eeprom ? 4 : 0;
  switch ((security_[0] >> shift) & 7) {
    case 7:
      return 0;
    case 6:
      return 1;
    case 5:
    // Programming ANDs the security byte: code 5 written over code 6 leaves 4, which still has to
    // read as level 2.
    case 4:
      return 2;
    default:
      return 3;
  }
}

std::uint8_t MemoryMap::levelCode(int level) {
  switch (level) {
    case 0:
      return 7;
    case 1:
      return 6;
    case 2:
      return 5;
    default:
      return 3;
  }
}

}  // namespace kv::sim
