/*
 * Plays the boot loader: receive() records a frame, answer() finds its command through the
 * protocol table, and the result goes out as it is or changed by the next queued fault. The
 * selection frame toggles open_, and a closed node ignores the other commands. Programming takes
 * two steps that share writing_, next_ and writeEnd_: programStart() sets the range and
 * programData() fills it over as many frames as needed. Both it and reading add the selected 64
 * KiB page to the 16-bit addresses of the frame, and level_ decides whether they are refused.
 */
#include "sim/can_node.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <utility>

#include "sim/hex_digits.h"

namespace kv::sim {

namespace {

// Beyond 11 bits, so an entry the table does not have matches no frame from the bus.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint32_t kPageSize = 0x10000;

}  // namespace

// Identifier 0x123 with the bytes AA BB gives "12302AABB". The smaller of the two sizes keeps a
// length above eight from reading past the data.
std::string CanFrame::text() const {
  std::string out = hex(id, 3) + hex(length, 2);
  for (std::size_t i = 0; i < std::min<std::size_t>(length, data.size()); ++i) out += hex(data[i], 2);
  return out;
}

std::optional<CanFrame> CanFrame::ofText(std::string_view text) {
  if (text.size() < 5) return std::nullopt;
  const auto id = hexValue(text.substr(0, 3));
  const auto length = hexValue(text.substr(3, 2));
  if (!id || !length || *length > 8 || text.size() != 5 + 2 * *length) return std::nullopt;
  CanFrame frame;
  frame.id = *id;
  frame.length = static_cast<std::uint8_t>(*length);
  for (std::size_t i = 0; i < frame.length; ++i) {
    const auto byte = hexValue(text.substr(5 + 2 * i, 2));
    if (!byte) return std::nullopt;
    frame.data[i] = static_cast<std::uint8_t>(*byte);
  }
  return frame;
}

// paged_ must look in table_, not in the parameter, which has been moved from by then; this relies
// on table_ being declared before paged_.
CanNode::CanNode(ProtocolTable table, const MemorySizes& sizes, std::uint8_t node)
    : table_(std::move(table)), memory_(sizes), node_(node), paged_(table_.find("select_page").has_value()) {}

void CanNode::answerNext(Fault fault, std::size_t count) { faults_.insert(faults_.end(), count, fault); }

void CanNode::failProgramming(Memory memory, std::uint32_t address, std::size_t attempts) {
  stuck_[{memory, address}] = attempts;
}

// Protection level, identifier group and the addresses that fail to program outlast the loss of
// power. Without writing_, the old range has no effect.
void CanNode::restorePower() {
  memory_.restorePower();
  open_ = false;
  page_ = 0;
  writing_.reset();
  faults_.clear();
}

std::vector<CanFrame> CanNode::receive(const CanFrame& frame) {
  if (!memory_.powered()) return {};
  const std::string text = frame.text();
  frames_.push_back(text);
  auto answers = answer(frame, text);
  // Power is looked at again, so a node that lost it while the command ran stays silent. Frames
  // without an answer end here and use up no fault.
  if (!memory_.powered() || !answers || answers->empty()) return {};
  if (faults_.empty()) return std::move(*answers);
  // The command has already run: a fault changes the answer, not what happened to memory or state.
  const Fault fault = faults_.front();
  faults_.pop_front();
  switch (fault) {
    case Fault::nothing:
      return {};
    case Fault::protected_:
      return {refused()};
    case Fault::wrongId:
      // Flips one bit above the command's low four: 0x023 becomes 0x123.
      for (auto& a : *answers) a.id ^= 0x100;
      return std::move(*answers);
  }
  return {};
}

std::optional<std::vector<CanFrame>> CanNode::answer(const CanFrame& frame, const std::string& text) {
  if (frame.id == idOf("select_can_node")) {
    if (frame.length < 1 || frame.data[0] != node_) return std::nullopt;  // another node's
    open_ = !open_;
    return std::vector{reply(frame.id, {node_, static_cast<std::uint8_t>(open_ ? 1 : 0)})};
  }
  // Comes after the selection, which a closed node must still hear.
  if (!open_) return std::nullopt;
  if (frame.id == idOf("program_start")) return programStart(frame);
  if (frame.id == idOf("program_data")) return programData(frame);
  if (frame.id == idOf("read_memory")) return readOrBlankCheck(frame);
  return command(frame, text);
}

// The range follows a memory code of one byte, or starts the frame when the node is paged. The
// bytes 01 00 01 7F mean 0x0100 to 0x017F, both included; on page 1 that is 0x10100 to 0x1017F. A
// refused start leaves an earlier range as it was.
std::vector<CanFrame> CanNode::programStart(const CanFrame& frame) {
  const std::size_t codeBytes = paged_ ? 0 : 1;
  if (frame.length != codeBytes + 4) return {};
  const auto& d = frame.data;
  const auto memory = paged_ ? std::optional(Memory::flash) : memoryOfCode(hex(d[0], 2), true);
  if (level_ >= 1 || !memory) return {refused()};
  const std::uint32_t low = static_cast<std::uint32_t>(d[codeBytes] << 8 | d[codeBytes + 1]);
  const std::uint32_t high = static_cast<std::uint32_t>(d[codeBytes + 2] << 8 | d[codeBytes + 3]);
  writing_ = memory;
  next_ = page_ * kPageSize + low;
  writeEnd_ = page_ * kPageSize + high;
  return {reply(frame.id)};
}

std::vector<CanFrame> CanNode::programData(const CanFrame& frame) {
  if (!writing_) return {};
  if (level_ >= 1) return {refused()};
  // next_ carries over to the next frame: a range of ten bytes takes eight from one frame and two
  // from another. Bytes past the end are dropped, and the frame is answered all the same.
  for (std::size_t i = 0; i < frame.length && next_ <= writeEnd_; ++i, ++next_) {
    const auto it = stuck_.find({*writing_, next_});
    // The address is passed over without being programmed and the answer still reports success, so
    // the host can notice only by reading back. The largest count is never lowered, which makes
    // the failure permanent.
    if (it != stuck_.end() && it->second > 0) {
      if (it->second != std::numeric_limits<std::size_t>::max()) --it->second;
      continue;
    }
    memory_.program(*writing_, next_, frame.data[i]);
  }
  return {reply(frame.id)};
}

std::vector<CanFrame> CanNode::readOrBlankCheck(const CanFrame& frame) {
  if (frame.length != 5) return {};
  const auto& d = frame.data;
  const std::string op = hex(d[0], 2);
  const std::uint32_t low = static_cast<std::uint32_t>(d[1] << 8 | d[2]);
  const std::uint32_t high = static_cast<std::uint32_t>(d[3] << 8 | d[4]);
  const std::uint32_t base = page_ * kPageSize;
  // In an entry's text the operation code follows three identifier digits and two length digits,
  // hence position 5.
  const auto blankOf = [&](std::string_view entry) {
    const std::string t = entryText(entry);
    return t.size() >= 7 && t.substr(5, 2) == op;
  };
  std::optional<Memory> blank;
  if (blankOf("blank_check_flash") || blankOf("blank_check")) blank = Memory::flash;
  if (blankOf("blank_check_eeprom")) blank = Memory::eeprom;
  if (blank) {
    // A range that ends before it starts counts as blank.
    const auto at = low <= high ? memory_.firstNonBlank(*blank, base + low, base + high) : std::nullopt;
    if (!at) return {reply(frame.id)};
    // Relative to the page, so that it fits two bytes: 0x10123 on page 1 is sent as 01 23.
    const std::uint32_t relative = *at - base;
    return {reply(frame.id, {static_cast<std::uint8_t>(relative >> 8), static_cast<std::uint8_t>(relative)})};
  }
  const auto memory = paged_ ? std::optional(Memory::flash) : memoryOfCode(op, false);
  // Level 1 still allows reads. Blank checks have returned above and work at every level.
  if (level_ >= 2 || !memory) return {refused()};
  std::vector<CanFrame> frames;
  // Ten bytes go out as a frame of eight and one of two; a reversed range gives no frame. The
  // 32-bit counter can pass an end of 0xFFFF without wrapping, and bytes the memory does not give
  // are sent as FF.
  for (std::uint32_t a = low; a <= high;) {
    CanFrame out = reply(frame.id);
    while (out.length < 8 && a <= high) out.data[out.length++] = memory_.read(*memory, base + a++).value_or(0xFF);
    frames.push_back(out);
  }
  return frames;
}

std::optional<std::vector<CanFrame>> CanNode::command(const CanFrame& frame, const std::string& text) {
  // Matches a frame whose start is fixed by the entry and whose last digits are an argument.
  const auto withTail = [&](std::string_view entry, std::size_t digits) {
    const std::string t = entryText(entry);
    return !t.empty() && text.size() == t.size() + digits && text.starts_with(t);
  };
  if (text == entryText("erase")) {
    memory_.eraseFlash();
    // An erase is accepted at any level and is the one command that lowers it.
    level_ = 0;
    return std::vector{reply(frame.id)};
  }
  for (int level = 1; level <= 3; ++level) {
    if (text == entryText("set_security_level_" + std::to_string(level))) {
      // The level only rises: asking for 1 at level 2 is answered but leaves 2.
      level_ = std::max(level_, level);
      return std::vector{reply(frame.id)};
    }
  }
  // A start gets no answer and closes the node; the text is kept for startCommand().
  if (text == entryText("startAppliWithReset") || withTail("startAppliWithoutReset", 4)) {
    started_ = text;
    open_ = false;
    return std::nullopt;
  }
  if (withTail("prog_bsb", 4)) {
    // Of the two argument bytes, the first becomes the boot status.
    memory_.bootStatus = frame.data[frame.length - 2];
    return std::vector{reply(frame.id)};
  }
  if (withTail("select_page", 2)) {
    const std::uint32_t page = frame.data[frame.length - 1];
    const auto* flash = memory_.bytes(Memory::flash);
    // The page must begin inside the flash: with 0x20000 bytes, pages 0 and 1 are accepted and 2
    // is refused.
    if (flash == nullptr || page * kPageSize >= flash->size()) return std::vector{refused()};
    page_ = page;
    return std::vector{reply(frame.id)};
  }
  return std::nullopt;
}

std::optional<Memory> CanNode::memoryOfCode(std::string_view code, bool programming) const {
  const std::array<std::pair<std::string_view, Memory>, 3> entries =
      programming ? std::array<std::pair<std::string_view, Memory>, 3>{{{"progFlashByte", Memory::flash},
                                                                        {"progEepromByte", Memory::eeprom},
                                                                        {"progCustomByte", Memory::custom}}}
                  : std::array<std::pair<std::string_view, Memory>, 3>{{{"read_flash_byte", Memory::flash},
                                                                        {"read_eeprom_byte", Memory::eeprom},
                                                                        {"read_custom_byte", Memory::custom}}};
  for (const auto& [entry, memory] : entries) {
    // A memory this device does not have is treated like an unknown code, which the callers
    // refuse.
    if (entryText(entry) == code && memory_.bytes(memory) != nullptr) return memory;
  }
  return std::nullopt;
}

// The data must not exceed eight bytes, as nothing checks it; the callers here pass two at most.
CanFrame CanNode::reply(std::uint32_t id, std::initializer_list<std::uint8_t> data) const {
  CanFrame frame;
  frame.id = id;
  for (const std::uint8_t byte : data) frame.data[frame.length++] = byte;
  return frame;
}

// Keeps the group of the selection identifier and puts 6 in the low four bits: 0x120 gives 0x126.
CanFrame CanNode::refused() const { return reply((idOf("select_can_node") & ~0xFU) | 6); }

std::uint32_t CanNode::idOf(std::string_view entry) const {
  const std::string text = entryText(entry);
  if (text.size() < 3) return kNoId;
  return hexValue(text.substr(0, 3)).value_or(kNoId);
}

std::string CanNode::entryText(std::string_view entry) const {
  const auto found = table_.find(entry);
  if (!found) return {};
  std::string text = found->text;
  const auto id = text.size() >= 3 ? hexValue(text.substr(0, 3)) : std::nullopt;
  const bool frame =
      std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  // Only texts that are hexadecimal throughout and hold an identifier are moved to the group;
  // shorter codes stay as they are. Group 0x12 turns identifier 003 into 123.
  if (group_ && id && frame) text.replace(0, 3, hex(*group_ << 4 | (*id & 0xFU), 3));
  return text;
}

}  // namespace kv::sim
