// What kvisp reads itself from the installed part and protocol files (the
// engine reads them through its Java host layer): a part's memories, base
// address and protocols, and a protocol's command entries. For what kvisp
// tells before it starts the engine: the plan of a run, and the range a raw
// binary may fill.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisp {

struct PartMemory {
  int index;
  std::string name;
  std::uint32_t size;
};

struct PartFile {
  std::string name;
  std::vector<std::string> protocols;  // in the file's order
  std::uint64_t baseAddress = 0;       // of offset 0 of every memory
  std::uint16_t usbPid = 0;            // 0: none
  std::vector<PartMemory> memories;

  // By the file's name, in any case (the host layer's words are).
  [[nodiscard]] const PartMemory* memory(std::string_view name) const;
  // The part's protocol of a family ("RS232", "USB", "CAN"), as the engine
  // picks it: the first that starts with the family's name.
  [[nodiscard]] std::optional<std::string> protocolOf(std::string_view family) const;
};

struct ProtocolEntry {
  std::string text;
  int reply = 0;  // the reply's length, where the entry gives one
};

struct ProtocolFile {
  std::string name;
  std::map<std::string, ProtocolEntry, std::less<>> entries;

  [[nodiscard]] const ProtocolEntry* entry(std::string_view name) const;
  [[nodiscard]] bool has(std::string_view name) const { return entry(name) != nullptr; }
  // An entry's text as a decimal number ("wfl", "rfl"), if it is one.
  [[nodiscard]] std::optional<std::uint32_t> number(std::string_view name) const;
};

// The files of the installation (hostHome()); nothing, with the reason in
// `why`, for a name that is no file there or a file that does not read.
std::optional<PartFile> readPartFile(const std::string& name, std::string& why);
std::optional<ProtocolFile> readProtocolFile(const std::string& name, std::string& why);

}  // namespace kvisp
