/*
 * Reads the XML file of a known protocol into the set of its command names and the stop_bit text;
 * an unknown name, a failed load or a missing root element gives nullopt.
 */
#include "protocol_file.h"

#include <tinyxml2.h>

#include <algorithm>

#include "host_files.h"

namespace kvisp {

std::optional<ProtocolFile> readProtocolFile(const std::string& name) {
  const auto known = protocolNames();
  // An unlisted name returns before it can become part of a path.
  if (std::find(known.begin(), known.end(), name) == known.end()) return std::nullopt;
  const std::string path = (hostHome() / "protocols" / (name + ".xml")).string();
  tinyxml2::XMLDocument document;
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = document.FirstChildElement("protocol");
  if (root == nullptr) return std::nullopt;
  ProtocolFile protocol{name, {}, {}};
  for (const auto* c = root->FirstChildElement("command"); c != nullptr; c = c->NextSiblingElement("command")) {
    const char* entry = c->Attribute("name");
    // Commands without a name are skipped, and repeated names collapse in the set.
    if (entry == nullptr) continue;
    protocol.entries.insert(entry);
    if (std::string_view(entry) == "stop_bit" && c->Attribute("text") != nullptr)
      protocol.stopBit = c->Attribute("text");
  }
  return protocol;
}

}  // namespace kvisp
