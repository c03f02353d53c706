/*
 * Reads part and protocol XML files into plain structures and answers lookups on them. Both
 * readers take the same path: the name must pass isFileName before it becomes part of a path, root
 * loads the document and checks its top element, and then the attributes are copied out. A failure
 * returns nothing and leaves its reason in why, which is not written on success. The results own
 * copies of all text, so they outlive the XML document.
 */
#include "part_files.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host_files.h"

namespace kvisp {

namespace {

// The names the host layer accepts as file names (nothing that leaves the
// directory).
bool isFileName(std::string_view name) {
  // Refusing a leading dot rules out "." and ".."; the loop then rules out path separators.
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A number as the files write them: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> fileNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  while (*text == ' ') ++text;
  // strtoull would accept a sign and wrap a negative number into a large one, so the text must
  // begin with a digit.
  if (*text < '0' || *text > '9') return std::nullopt;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoull reports overflow only through errno and does not reset it on success, so an older
  // error would otherwise look like a failure of this number.
  errno = 0;
  char* end = nullptr;
  // The base is given explicitly, so a leading zero does not mean octal: "010" is ten.
  const unsigned long long value = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
  while (end != nullptr && *end == ' ') ++end;
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

// The element returned belongs to doc, which the caller must keep alive while using it. On
// nullptr, why holds the path and the reason.
const tinyxml2::XMLElement* root(tinyxml2::XMLDocument& doc, const std::string& path, const char* element,
                                 std::string& why) {
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    why = path + ": " + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "does not read");
    return nullptr;
  }
  const tinyxml2::XMLElement* top = doc.RootElement();
  if (top == nullptr || std::string_view(top->Name()) != element) {
    why = path + ": no <" + element + "> element";
    return nullptr;
  }
  return top;
}

std::vector<std::string> words(std::string_view list) {
  std::vector<std::string> result;
  std::string word;
  for (const char c : list) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!word.empty()) result.push_back(std::move(word));
      // The word may have just been moved from; clearing it gives it a known empty state before
      // the next character is added.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) result.push_back(std::move(word));
  return result;
}

}  // namespace

// Ignores case and returns the first match. The pointer leads into memories and is void once that
// vector changes or the PartFile is gone.
const PartMemory* PartFile::memory(std::string_view wanted) const {
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  };
  for (const auto& m : memories) {
    if (same(m.name, wanted)) return &m;
  }
  return nullptr;
}

std::optional<std::string> PartFile::protocolOf(std::string_view family) const {
  // The file's order decides: with two protocols of one family, the one listed first is returned.
  for (const auto& p : protocols) {
    if (p.starts_with(family)) return p;
  }
  return std::nullopt;
}

const ProtocolEntry* ProtocolFile::entry(std::string_view wanted) const {
  // The map's std::less<> lets find compare a string_view directly, without building a string for
  // the key.
  const auto at = entries.find(wanted);
  return at == entries.end() ? nullptr : &at->second;
}

std::optional<std::uint32_t> ProtocolFile::number(std::string_view wanted) const {
  const ProtocolEntry* e = entry(wanted);
  // fileNumber alone would also take 0x and surrounding spaces, so text with anything but decimal
  // digits is turned away first: "128" passes, "0x80" does not.
  if (e == nullptr || e->text.empty() || e->text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto value = fileNumber(e->text.c_str());
  if (!value || *value > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<PartFile> readPartFile(const std::string& name, std::string& why) {
  if (!isFileName(name)) {
    why = "\"" + name + "\" is no part name";
    return std::nullopt;
  }
  const std::string path = (hostHome() / "parts" / (name + ".xml")).string();
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* top = root(doc, path, "part", why);
  if (top == nullptr) return std::nullopt;
  PartFile part;
  // A file without a name attribute goes by the name it was asked for.
  part.name = top->Attribute("name") != nullptr ? top->Attribute("name") : name;
  part.protocols = words(top->Attribute("protocols") != nullptr ? top->Attribute("protocols") : "");
  if (const char* base = top->Attribute("baseAddress")) part.baseAddress = fileNumber(base).value_or(0);
  if (const char* pid = top->Attribute("usbPid")) part.usbPid = static_cast<std::uint16_t>(fileNumber(pid).value_or(0));
  for (const auto* m = top->FirstChildElement("memory"); m != nullptr; m = m->NextSiblingElement("memory")) {
    const auto index = fileNumber(m->Attribute("index"));
    const auto size = fileNumber(m->Attribute("size"));
    const char* memoryName = m->Attribute("name");
    // One bad memory fails the whole part, so a caller does not get a partial list. The limits
    // also keep the casts below lossless.
    if (!index || !size || memoryName == nullptr || *index > 0xFFFF || *size > 0xFFFFFFFFULL) {
      why = path + ": a <memory> without a usable index, name or size";
      return std::nullopt;
    }
    part.memories.push_back({static_cast<int>(*index), memoryName, static_cast<std::uint32_t>(*size)});
  }
  return part;
}

std::optional<ProtocolFile> readProtocolFile(const std::string& name, std::string& why) {
  if (!isFileName(name)) {
    why = "\"" + name + "\" is no protocol name";
    return std::nullopt;
  }
  const std::string path = (hostHome() / "protocols" / (name + ".xml")).string();
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* top = root(doc, path, "protocol", why);
  if (top == nullptr) return std::nullopt;
  ProtocolFile protocol;
  protocol.name = name;
  for (const auto* c = top->FirstChildElement("command"); c != nullptr; c = c->NextSiblingElement("command")) {
    const char* entryName = c->Attribute("name");
    // An entry without a name could not be looked up, so it is passed over and the read goes on.
    if (entryName == nullptr) continue;
    ProtocolEntry e;
    e.text = c->Attribute("text") != nullptr ? c->Attribute("text") : "";
    e.reply = static_cast<int>(fileNumber(c->Attribute("reply")).value_or(0));
    // emplace does not replace an existing key, so the first of several commands with the same
    // name is kept.
    protocol.entries.emplace(entryName, std::move(e));
  }
  return protocol;
}

}  // namespace kvisp
