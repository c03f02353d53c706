// A part as its part file describes it, read by kvisp itself so that a run
// is checked before the engine starts: its protocols (and so the hardware
// that reaches it), its memories by the file's names, its USB product id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisp {

struct PartMemory {
  int index;  // the engine's memory number
  std::string name;
  std::uint32_t size;
};

struct PartFile {
  std::string name;
  std::vector<std::string> protocols;  // in the file's order
  std::optional<std::uint16_t> usbPid;
  std::uint64_t baseAddress = 0;
  std::vector<PartMemory> memories;

  // By the file's name, in any case; nullptr when the part has no such memory.
  [[nodiscard]] const PartMemory* memory(std::string_view name) const;
  [[nodiscard]] const PartMemory* memory(int index) const;
  // "flash, eeprom, custom"
  [[nodiscard]] std::string memoryNames() const;
};

// parts/NAME.xml of the installation, for a NAME among partNames(); nullopt
// for any other name. A file that cannot be read fails with its reason.
struct PartFileResult {
  std::optional<PartFile> part;
  std::string error;  // "parts/X.xml: ..." when the file is there but unusable
};
PartFileResult readPartFile(const std::string& name);

// A number as the part and protocol files write it: decimal, or hexadecimal
// after 0x.
std::optional<std::uint64_t> fileNumber(std::string_view text);

}  // namespace kvisp
