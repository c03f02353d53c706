/*
 * Sends command-table steps that the operations share and does the small calculations around them.
 * Entries fetched from ctx.commands reach the engine through execEntry, while the other functions
 * derive entry names, record texts and sizes. Input that fits no case comes back as nullopt,
 * except in programBlockSize, which raises an error.
 */
#include "operations/commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "operations/pages.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kSelectionTimeoutMs = 1000;

bool isHexDigit(char c) { return detail::kHexValue[static_cast<unsigned char>(c)] < 16; }

}  // namespace

void execEntry(const Context& ctx, const Command& entry, std::uint16_t timeoutMs, bool storeResult) {
  ctx.requireEngine().execCmd(entry.text, static_cast<std::uint8_t>(entry.replyLength), timeoutMs, storeResult, true);
}

void selectMemoryFor(const Context& ctx, std::string_view entry) {
  (void)failureAsResult(false, [&] {
    // If the text of "x_memoryType" is "flash", the next step sends the entry
    // "select_memory_flash".
    const std::string word = ctx.commands.fetch(std::string(entry) + "_memoryType").text;
    execEntry(ctx, ctx.commands.fetch("select_memory_" + word), kSelectionTimeoutMs, false);
    return true;
  });
}

std::optional<std::string> memoryEntryName(std::int32_t memory) {
  switch (memory) {
    case 0:
      return "select_memory_flash";
    case 1:
      return "select_memory_eeprom";
    case 3:
      return "select_memory_bootloader";
    case 6:
      return "select_memory_signature";
    case 7:
      return "select_memory_security";
    case 8:
      return "select_memory_configuration";
    case 11:
      return "select_memory_user";
    case 20:
      return "select_memory_int_ram";
    default:
      break;
  }
  // Index 21 gives the suffix cs0 and 28 gives cs7.
  if (memory >= 21 && memory <= 28) return "select_memory_ext_mem_cs" + std::to_string(memory - 21);
  return std::nullopt;
}

std::optional<std::string> selectMemoryNText(std::string_view tmpl, std::int32_t memory) {
  std::string text(tmpl);
  if (text.find(':') != std::string::npos) {
    // Memory 5 appends "05" and then "00". The checksum comes last because it covers these digits,
    // and substr(1) keeps the leading character out of it.
    appendHexN(text, static_cast<std::uint32_t>(memory), 2);
    text += "00";
    text += recordChecksum(std::string_view(text).substr(1));
    return text;
  }
  if (text.find("006") != std::string::npos) {
    appendHexN(text, static_cast<std::uint32_t>(memory), 2);
    text += "00";
    return text;
  }
  return std::nullopt;
}

std::uint32_t bootloaderSizeOf(std::int32_t b17, std::int32_t b18, std::int32_t b19) {
  // With b19 = 1, b18 = 0 and b17 = 1, n is 7 - 5 = 2 and the size 512 << 2 = 2048. All bits clear
  // give n = 7, or 65536 bytes.
  const int n = 7 - (4 * (b19 & 1) + 2 * (b18 & 1) + (b17 & 1));
  return n == 0 ? 0U : 512U << n;
}

std::optional<std::string> configurationByteRecord(std::string_view valueRead) {
  if (valueRead.empty() || valueRead.size() > 2 || !std::ranges::all_of(valueRead, isHexDigit)) return std::nullopt;
  // The check above leaves only one or two digits, so the result fits a byte. "40" becomes 0x47,
  // and the record starts ":0100000047".
  const auto value = static_cast<std::uint32_t>(strtolField(valueRead, 16)) | 7U;
  std::string record = ":01000000";
  appendHexN(record, value, 2);
  record += recordChecksum(std::string_view(record).substr(1));
  return record;
}

std::uint64_t programBlockSize(const Context& ctx) {
  const long size = strtolField(ctx.commands.fetch("wfl").text, 10);
  // raise throws, so the conversion to unsigned below sees positive sizes only.
  if (size <= 0) ctx.report.raise(COMMAND_NOT_FOUND);
  // No block is larger than a page: any size from a page up gives the same
  // blocks.
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(size), kPageSize);
}

}  // namespace kv::ops
