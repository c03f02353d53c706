// The command table of a protocol file, as the simulated boot loaders read
// it: they speak exactly what the shipped file says. A small reader of our
// own protocol-file format (<command name="..." text="..." reply="..."/>).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kv::sim {

struct TableEntry {
  std::string text;
  std::int32_t reply = 0;
};

class ProtocolTable {
 public:
  // Throws std::runtime_error for a file that cannot be read or parsed.
  static ProtocolTable load(const std::string& path);
  static ProtocolTable parse(std::string_view xml);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::optional<TableEntry> find(std::string_view command) const;
  // The text; std::runtime_error when the file lacks the entry.
  [[nodiscard]] const std::string& text(std::string_view command) const;
  [[nodiscard]] const std::map<std::string, TableEntry, std::less<>>& entries() const { return entries_; }

 private:
  std::string name_;
  std::map<std::string, TableEntry, std::less<>> entries_;
};

}  // namespace kv::sim
