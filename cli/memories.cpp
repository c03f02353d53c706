/*
 * Holds the one table that links memory names to engine indices; the lookup and the name list both
 * walk it, so a new row serves both.
 */
#include "memories.h"

#include <array>

namespace kvisp {

namespace {

struct Memory {
  std::string_view name;
  int index;
};

// An index is not a row's position: bootloader stands third but has index 3, and 2, 4 and 5 have
// no row.
constexpr std::array kMemories = {
    Memory{"flash", 0},        Memory{"eeprom", 1},        Memory{"bootloader", 3},   Memory{"signature", 6},
    Memory{"security", 7},     Memory{"configuration", 8}, Memory{"user", 11},        Memory{"int_ram", 20},
    Memory{"ext_mem_cs0", 21}, Memory{"ext_mem_cs1", 22},  Memory{"ext_mem_cs2", 23}, Memory{"ext_mem_cs3", 24},
    Memory{"ext_mem_cs4", 25}, Memory{"ext_mem_cs5", 26},  Memory{"ext_mem_cs6", 27}, Memory{"ext_mem_cs7", 28},
};

}  // namespace

std::optional<int> memoryIndex(std::string_view name) {
  for (const auto& m : kMemories) {
    if (m.name == name) return m.index;
  }
  return std::nullopt;
}

std::string memoryNames() {
  std::string names;
  for (const auto& m : kMemories) {
    if (!names.empty()) names += ", ";
    names += m.name;
  }
  return names;
}

}  // namespace kvisp
