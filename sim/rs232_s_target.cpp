/*
 * Answers one record for a boot loader without pages. The record is tried as a range command, a
 * security command, a special-byte command, a command shared through the base class and finally as
 * data; the first that takes it supplies the answer. The record itself names its memory, so base 0
 * is passed throughout and selected_ is not consulted here. Security written by one record decides
 * whether later reads and writes are refused.
 */
#include "sim/rs232_s_target.h"

#include <array>
#include <cstdio>

namespace kv::sim {

namespace {
constexpr std::size_t kRangeFrom = 9;
constexpr std::size_t kCodeFrom = 17;
constexpr std::size_t kCodeTo = 19;
constexpr int kLevels = 4;
}  // namespace

Rs232STarget::Rs232STarget(ProtocolTable table, const MemorySizes& sizes)
    : SerialBootLoader(std::move(table), sizes, true) {}

std::optional<Memory> Rs232STarget::memoryOf(std::string_view text, std::string_view flash, std::string_view eeprom,
                                             std::string_view custom) const {
  // The characters that stand for each memory come from the table; an entry missing there cannot
  // match, and of equal texts the first in this order wins.
  const std::array<std::pair<std::string_view, Memory>, 3> entries{
      {{flash, Memory::flash}, {eeprom, Memory::eeprom}, {custom, Memory::custom}}};
  for (const auto& [name, memory] : entries) {
    const auto entry = table().find(name);
    if (entry && entry->text == text) return memory;
  }
  return std::nullopt;
}

std::optional<std::string> Rs232STarget::answer(std::string_view record) {
  // Only for records that matched a range template, which are long enough.
  const auto low = [&] { return static_cast<std::uint32_t>(hexNumber(record.substr(kRangeFrom, 4))); };
  const auto high = [&] { return static_cast<std::uint32_t>(hexNumber(record.substr(kRangeFrom + 4, 4))); };
  for (const auto& [entry, memory] :
       {std::pair{"blank_check_flash", Memory::flash}, std::pair{"blank_check_eeprom", Memory::eeprom}}) {
    if (!matchesEntry(record, entry, kRangeFrom, kCodeFrom)) continue;
    if (auto refused = refusal(memory, false)) return *refused;
    return blankCheck(memory, 0, low(), high());
  }
  // The free range runs past the addresses and over the memory code, so one template serves three
  // memories; the blank checks above stop at 17 and compare what stands there.
  if (matchesEntry(record, "read_memory", kRangeFrom, kCodeTo)) {
    const auto memory =
        memoryOf(record.substr(kCodeFrom, 2), "read_flash_byte", "read_eeprom_byte", "read_custom_byte");
    if (!memory) return unknown(record);
    if (auto refused = refusal(memory, false)) return *refused;
    return readLines(memory, 0, low(), high());
  }
  for (int level = 1; level < kLevels; ++level) {
    if (!isEntry(record, "set_security_level_" + std::to_string(level))) continue;
    const std::uint8_t code = MemoryMap::levelCode(level);
    // Both halves get the same code, the flash's low and the EEPROM's high: code 5 is stored as
    // 0x55.
    memory().program(Memory::security, 0, static_cast<std::uint8_t>((code << 4) | code));
    return done();
  }
  if (isEntry(record, "read_security_byte")) {
    std::array<char, 4> value{};
    std::snprintf(value.data(), value.size(), "%02X", memory().read(Memory::security, 0).value_or(0xFF));
    return std::string(value.data()) + done();
  }
  if (auto special = specialByte(record)) return *special;
  if (auto known = common(record)) return *known;
  // Last: a data record's type may be any text the file gives.
  if (const auto memory = memoryOf(record.substr(7, 2), "progFlashByte", "progEepromByte", "progCustomByte")) {
    return program(memory, 0, record);
  }
  return unknown(record);
}

std::string Rs232STarget::byteAnswer(std::uint8_t value) const {
  std::array<char, 4> text{};
  std::snprintf(text.data(), text.size(), "%02X", value);
  return std::string(text.data()) + done();
}

std::optional<std::string> Rs232STarget::specialByte(std::string_view record) {
  // ":LL000003" then the command byte and its arguments.
  if (record.size() < 17 || record.substr(3, 6) != "000003") return std::nullopt;
  // Seventeen characters are nine up to the data, six for the command, a and b, and two for the
  // checksum; the value of 0C takes two more.
  const int length = hexByte(record, 1);
  const int command = hexByte(record, 9);
  const int a = hexByte(record, 11);
  const int b = hexByte(record, 13);
  const auto target = memoryOfIndex(a);
  if (length == 3 && command == 0x0B) {
    const auto value = target ? memory().read(*target, static_cast<std::uint32_t>(b)) : std::nullopt;
    return value ? byteAnswer(*value) : unknown(record);
  }
  if (length == 4 && command == 0x0C) {
    if (!target ||
        !memory().program(*target, static_cast<std::uint32_t>(b), static_cast<std::uint8_t>(hexByte(record, 15)))) {
      return unknown(record);
    }
    return done();
  }
  if (length == 3 && (command == 0x0D || command == 0x0E) && b == 0) {
    auto& hardware = (*memory().bytes(Memory::configuration))[hardwareByte];
    // Here a is a bit mask, not a memory: with 0x20, 0D turns 0xFF into 0xDF and 0E turns it back.
    hardware = static_cast<std::uint8_t>(command == 0x0D ? (hardware & ~a) : (hardware | a));
    return done();
  }
  // Not a refusal: answer() goes on to the shared commands.
  return std::nullopt;
}

}  // namespace kv::sim
