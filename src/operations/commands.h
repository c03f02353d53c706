// Command-table steps the operations share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "operations/context.h"

namespace kv::ops {

// The engine's execCmd with the entry's text and reply length.
void execEntry(const Context& ctx, const Command& entry, std::uint16_t timeoutMs, bool storeResult);

// The memory selection for an entry E: the memory word held by
// E + "_memoryType", then "select_memory_" + that word sent with a 1000 ms
// time-out. A memory selection never stops an operation: its failure leaves
// its code in the register, so a table without these entries goes straight
// on.
void selectMemoryFor(const Context& ctx, std::string_view entry);

// The command-table entry that selects a memory by the host's buffer index;
// nullopt for the indices that go through "select_memory_n".
std::optional<std::string> memoryEntryName(std::int32_t memory);

// "select_memory_n" filled in for a memory: with a ":" in the template, the
// index as two hexadecimal digits, "00" and the record checksum of the text
// after its first character; otherwise, with "006" in it, the index and "00";
// nullopt for any other template.
std::optional<std::string> selectMemoryNText(std::string_view tmpl, std::int32_t memory);

// The boot-loader size coded by three configuration bits (bit 0 of each
// value): 512 x 2^n bytes with n the three bits inverted, 0 for n = 0.
std::uint32_t bootloaderSizeOf(std::int32_t b17, std::int32_t b18, std::int32_t b19);

// The configuration byte write of the flash's closing step: ":01000000", the
// value read OR 7 as two digits, the checksum. nullopt when the value read is
// no hexadecimal number of one or two digits.
std::optional<std::string> configurationByteRecord(std::string_view valueRead);

// The programming block size held by "wfl": a decimal number; anything that
// is not a positive number stores 14 COMMAND_NOT_FOUND and throws it.
std::uint64_t programBlockSize(const Context& ctx);

}  // namespace kv::ops
