// The configuration and identification bytes: the special-byte table, the
// fuse table and the frames and values of their reads and writes, as pure
// functions of plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::ops {

struct SpecialByte {
  std::string_view name;        // as the banners show it
  std::string_view readEntry;   // command-table entries
  std::string_view writeEntry;  // empty for a byte that cannot be written
};

inline constexpr int kSpecialByteCount = 20;

// The byte of an index 0 to 19; nullopt for any other.
std::optional<SpecialByte> specialByte(std::int32_t index);

// A write entry's text followed by the value's two digits and the checksum
// of the whole text (after its ":" when it has one).
std::string specialByteWrite(std::string_view entryText, std::uint8_t value);

// The value a read left in the engine's result: one or two hexadecimal
// digits and nothing else. nullopt for anything else, which no write may be
// made from.
std::optional<std::uint8_t> byteValue(std::string_view result);

enum class FuseChange { enable, disable };

struct Fuse {
  std::string_view name;  // as the banners show it
  std::uint8_t mask = 0;  // its bit in the configuration byte; 0 for none
  std::string_view enableEntry;
  std::string_view disableEntry;
};

// The fuse of a number 0 to 3 (0 and 3 have no bit); nullopt for any other.
std::optional<Fuse> fuse(std::int32_t number);

// A fuse is enabled by clearing its bit, disabled by setting it.
std::uint8_t changeFuse(std::uint8_t value, std::uint8_t mask, FuseChange change);

// The data record that writes the fuse configuration byte:
// ":01000000" VV and its checksum.
std::string fuseByteRecord(std::uint8_t value);

}  // namespace kv::ops
