/*
 * Turns one complete record into the text a paged boot loader would answer. The record's type and
 * the templates of the protocol table choose the branch; page_ and selected_ persist between
 * records, so a selection governs the reads, blank checks and programming that follow it. What no
 * branch here takes goes to the shared commands and last to unknown().
 */
#include "sim/rs232_i_target.h"

namespace kv::sim {

namespace {
constexpr std::size_t kPagePos = 9;
constexpr std::size_t kRangeFrom = 9;
constexpr std::size_t kRangeTo = 17;
}  // namespace

Rs232ITarget::Rs232ITarget(ProtocolTable table, const Rs232IOptions& options)
    : SerialBootLoader(std::move(table), options.sizes, options.echo) {}

std::optional<std::string> Rs232ITarget::answer(std::string_view record) {
  const std::string_view type = record.substr(7, 2);
  if (type == "00") return program(selected_, base(), record);
  // Must come before common(), whose select_memory_ loop would take an exactly matching record for
  // an unknown memory word and empty selected_.
  if (matchesEntry(record, "select_memory_page", kPagePos, kPagePos + 1)) {
    page_ = static_cast<std::uint32_t>(hexNumber(record.substr(kPagePos, 1)));
    return done();
  }
  const bool blank = matchesEntry(record, "blank_check", kRangeFrom, kRangeTo);
  if (blank || matchesEntry(record, "read_memory", kRangeFrom, kRangeTo)) {
    const auto low = static_cast<std::uint32_t>(hexNumber(record.substr(kRangeFrom, 4)));
    const auto high = static_cast<std::uint32_t>(hexNumber(record.substr(kRangeFrom + 4, 4)));
    if (auto refused = refusal(selected_, false)) return *refused;
    return blank ? blankCheck(selected_, base(), low, high) : readLines(selected_, base(), low, high);
  }
  if (auto known = common(record)) return *known;
  return unknown(record);
}

std::string Rs232ITarget::byteAnswer(std::uint8_t value) const {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  return std::string("\r\n0000=") + kDigits[value >> 4] + kDigits[value & 0xF] + "\r\n";
}

}  // namespace kv::sim
