/*
 * Carries the serial protocol common to the simulated boot loaders. Received bytes are cut into
 * frames, and each frame is logged, then answered by a queued fault, as a sync, or as a record
 * through the derived class's answer(). That method falls back on common() for shared commands and
 * uses the helpers here to match templates, check protection and read or program memory_. The
 * selected memory, the queued faults and a power cut carry over from one frame to the next.
 */
#include "sim/serial_boot_loader.h"

#include <array>
#include <utility>

#include "sim/hex_digits.h"

namespace kv::sim {

namespace {

std::string optionalText(const ProtocolTable& table, std::string_view entry) {
  const auto found = table.find(entry);
  return found ? found->text : std::string();
}

constexpr std::string_view kGarbage = "~*~*~*~*\r\n";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::optional<Memory> memoryOfWord(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Memory>, 7> kWords{{
      {"flash", Memory::flash},
      {"eeprom", Memory::eeprom},
      {"custom", Memory::custom},
      {"bootloader", Memory::bootloader},
      {"signature", Memory::signature},
      {"security", Memory::security},
      {"configuration", Memory::configuration},
  }};
  for (const auto& [name, memory] : kWords) {
    if (name == word) return memory;
  }
  return std::nullopt;
}

// The cast relies on the enumerators having these very values; 4 and 5 are turned away like other
// numbers.
std::optional<Memory> memoryOfIndex(long long index) {
  switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
      return static_cast<Memory>(index);
    default:
      return std::nullopt;
  }
}

SerialBootLoader::SerialBootLoader(ProtocolTable table, const MemorySizes& sizes, bool echo)
    : table_(std::move(table)),
      memory_(sizes),
      echo_(echo),
      lineBytes_(std::stoul(table_.text("rfl"))),
      startPrefix_(optionalText(table_, "startAppliWithoutReset")),
      framer_(table_.text("sync"), startPrefix_) {}

// One fault is spent per frame, syncs included, so a count of 3 acts on three frames.
void SerialBootLoader::answerNext(Fault fault, std::size_t count) { faults_.insert(faults_.end(), count, fault); }

bool SerialBootLoader::protect(int level) {
  if (level < 1 || level > 3) return false;
  const std::uint8_t code = MemoryMap::levelCode(level);
  return memory_.program(Memory::security, 0, static_cast<std::uint8_t>((code << 4) | code));
}

bool SerialBootLoader::cutPowerAfter(std::size_t bytes) {
  memory_.cutPowerAfter(bytes);
  return true;
}

void SerialBootLoader::restorePower() {
  memory_.restorePower();
  // A new framer forgets the start of a frame that was still incomplete when the power went.
  framer_ = SerialFrames(table_.text("sync"), startPrefix_);
  faults_.clear();
  selected_ = Memory::flash;
}

void SerialBootLoader::receive(std::string_view bytes, Replies& replies) {
  // Without power nothing is taken, and a record cut short by the cut is lost.
  if (!memory_.powered()) return;
  for (std::string& frame : framer_.take(bytes)) {
    frames_.push_back(frame);
    const bool isSync = frame == table_.text("sync");
    const std::string echo = echo_ && !isSync ? frame : std::string();
    // A fault replaces the command altogether: the record is neither checked nor carried out, so
    // memory stays as it was.
    if (!faults_.empty()) {
      const Fault fault = faults_.front();
      faults_.pop_front();
      std::string text = faultText(fault, echo);
      if (!text.empty()) replies.push_back(std::move(text));
      continue;
    }
    if (isSync) {
      replies.push_back(frame);
      continue;
    }
    // The start command comes without a checksum, so testing it would turn it into an X.
    const bool bareStart = !startPrefix_.empty() && frame.starts_with(startPrefix_);
    std::optional<std::string> body;
    if (!bareStart && !checksumHolds(frame)) {
      body = "X\r\n";
    } else {
      body = answer(frame);
    }
    // Power may run out while answer() programs; then neither this record nor the frames left in
    // this batch get a reply.
    if (!memory_.powered()) return;
    if (body) replies.push_back(echo + *body);
  }
}

std::string SerialBootLoader::faultText(Fault fault, std::string_view echo) const {
  switch (fault) {
    case Fault::writeProtection:
      return std::string(echo) + marker("writeProtection");
    case Fault::readWriteProtection:
      return std::string(echo) + marker("readWriteProtection");
    case Fault::checksumError:
      return std::string(echo) + "X\r\n";
    case Fault::readError:
      return "error";
    case Fault::nothing:
      return {};
    case Fault::garbage:
      return std::string(kGarbage);
  }
  return {};
}

bool SerialBootLoader::matches(std::string_view record, std::string_view tmpl, std::size_t from, std::size_t to) {
  // Templates lack the two checksum digits that records carry. Positions from `from` up to, but
  // not including, `to` are free, so that the caller can read its arguments there.
  if (record.size() != tmpl.size() + 2) return false;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if ((i < from || i >= to) && record[i] != tmpl[i]) return false;
  }
  return true;
}

bool SerialBootLoader::matchesEntry(std::string_view record, std::string_view entry, std::size_t from,
                                    std::size_t to) const {
  const auto found = table_.find(entry);
  return found && matches(record, found->text, from, to);
}

bool SerialBootLoader::isEntry(std::string_view record, std::string_view entry) const {
  const auto found = table_.find(entry);
  // Unlike matches(), this needs the entry's text to be the whole record, checksum included.
  return found && record == found->text;
}

std::string SerialBootLoader::unknown(std::string_view record) {
  unknown_.emplace_back(record);
  return "X\r\n";
}

std::string SerialBootLoader::marker(std::string_view entry) const {
  return table_.text(entry) + std::string(kLineEnd);
}

std::optional<std::string> SerialBootLoader::refusal(std::optional<Memory> memory, bool write) const {
  // Security is exempt, so a record can still change the protection level itself. Below, memories
  // other than the EEPROM follow the flash's level.
  if (!memory || memory == Memory::security || memory == Memory::signature) return std::nullopt;
  const int level = memory_.protectionLevel(memory == Memory::eeprom ? Memory::eeprom : Memory::flash);
  if (level >= 2) return marker("readWriteProtection");
  if (level == 1 && write) return marker("writeProtection");
  return std::nullopt;
}

std::string SerialBootLoader::readLines(std::optional<Memory> memory, std::uint32_t base, std::uint32_t low,
                                        std::uint32_t high) const {
  std::string text(kLineEnd);
  // The 64-bit counters let the loop end even when high is the largest 32-bit value. With 16 bytes
  // a line, 0 to 0x11 gives a full line "0000=" and a line "0010=" of two bytes; low above high
  // gives only the line end.
  for (std::uint64_t line = low; line <= high; line += lineBytes_) {
    text += hex(static_cast<std::uint32_t>(line & 0xFFFF), 4) + "=";
    for (std::uint64_t a = line; a <= high && a < line + lineBytes_; ++a) {
      const auto byte = memory ? memory_.read(*memory, base + static_cast<std::uint32_t>(a)) : std::nullopt;
      text += hex(byte.value_or(0xFF), 2);
    }
    text += kLineEnd;
  }
  return text;
}

std::string SerialBootLoader::blankCheck(std::optional<Memory> memory, std::uint32_t base, std::uint32_t low,
                                         std::uint32_t high) const {
  const auto first = memory ? memory_.firstNonBlank(*memory, base + low, base + high) : std::nullopt;
  if (!first) return done();
  // The address is given relative to the base: with base 0x10000, a first byte at 0x10005 is
  // reported as 0005.
  return hex(*first - base, 4) + std::string(kLineEnd);
}

std::string SerialBootLoader::program(std::optional<Memory> memory, std::uint32_t base, std::string_view record) {
  if (auto refused = refusal(memory, true)) return *refused;
  // With no memory selected the record is acknowledged and its data dropped.
  if (!memory) return done();
  const int count = hexByte(record, 1);
  const long long address = hexNumber(record.substr(3, 4));
  for (int i = 0; i < count; ++i) {
    const int value = hexByte(record, 9 + 2 * static_cast<std::size_t>(i));
    memory_.program(*memory, base + static_cast<std::uint32_t>(address + i), static_cast<std::uint8_t>(value));
  }
  return done();
}

// The outer optional tells whether the record was a shared command, the inner one whether it gets
// an answer; an empty inner value means a command carried out in silence.
std::optional<std::optional<std::string>> SerialBootLoader::common(std::string_view record) {
  if (isEntry(record, "erase") || isEntry(record, "erase_flash")) {
    memory_.eraseFlash();
    return done();
  }
  for (const auto& [name, entry] : table_.entries()) {
    if (!name.starts_with("select_memory_") || record != entry.text) continue;
    // 14 is the length of the prefix. A word that memoryOfWord() does not know leaves nothing
    // selected, after which readLines() shows FF.
    selected_ = memoryOfWord(std::string_view(name).substr(14));
    return done();
  }
  if (const auto n = table_.find("select_memory_n");
      n && record.size() == n->text.size() + 6 && record.starts_with(n->text)) {
    selected_ = memoryOfIndex(hexByte(record, n->text.size()));
    return done();
  }
  if (const auto bsb = table_.find("prog_bsb");
      bsb && record.size() == bsb->text.size() + 4 && record.starts_with(bsb->text)) {
    memory_.bootStatus = static_cast<std::uint8_t>(hexByte(record, bsb->text.size()));
    return done();
  }
  if (isEntry(record, "read_bsb")) return byteAnswer(memory_.bootStatus);
  const auto withoutReset = table_.find("startAppliWithoutReset");
  // Only the beginning of a start without reset is compared, so whatever follows it is accepted
  // and kept in started_.
  if (isEntry(record, "startAppliWithReset") || (withoutReset && record.starts_with(withoutReset->text))) {
    started_ = record;
    return std::optional<std::string>();  // the application runs: no answer
  }
  return std::nullopt;
}

}  // namespace kv::sim
