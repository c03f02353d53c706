// The command table of a protocol file, as far as kvisp needs it: which
// entries it has, so that an operation the protocol cannot do is refused
// before the line opens.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kvisp {

struct ProtocolFile {
  std::string name;
  std::set<std::string, std::less<>> entries;
  std::string stopBit;  // the "stop_bit" entry's text, empty without one

  [[nodiscard]] bool has(std::string_view entry) const { return entries.contains(entry); }
};

// protocols/NAME.xml of the installation, for a NAME among protocolNames();
// nullopt for another name or a file that cannot be read.
std::optional<ProtocolFile> readProtocolFile(const std::string& name);

}  // namespace kvisp
