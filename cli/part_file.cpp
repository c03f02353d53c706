/*
 * Loads the XML description of one installed part into a PartFile and looks up memories in the
 * result. readPartFile first checks the name against the installed parts, then goes through the
 * document and stops at the first unusable value, with a reason that starts with the file's path.
 * Numbers in attributes go through fileNumber, and the caller decides whether an empty result is a
 * failure or a default.
 */
#include "part_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host_files.h"

namespace kvisp {

namespace {

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::vector<std::string> protocolList(std::string_view text) {
  std::vector<std::string> names;
  std::string word;
  for (const char c : text) {
    // Separators may repeat because an empty word is not stored: "A, B" gives A and B.
    if (c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) names.push_back(word);
  return names;
}

}  // namespace

std::optional<std::uint64_t> fileNumber(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
  int base = 10;
  // A bare 0x is too short for this branch, stays in base 10 and is then refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // At most sixteen characters keep the value within 64 bits in either base, so the loop needs no
  // overflow check. Longer text is refused even when the extra characters are leading zeros.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(c)) != 0
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// The pointer leads into memories, so it holds only while this PartFile lives and the vector is
// unchanged. If names repeat, the first entry wins.
const PartMemory* PartFile::memory(std::string_view wanted) const {
  for (const auto& m : memories) {
    if (sameWord(m.name, wanted)) return &m;
  }
  return nullptr;
}

const PartMemory* PartFile::memory(int index) const {
  for (const auto& m : memories) {
    if (m.index == index) return &m;
  }
  return nullptr;
}

std::string PartFile::memoryNames() const {
  std::string names;
  for (const auto& m : memories) names += (names.empty() ? "" : ", ") + m.name;
  return names;
}

PartFileResult readPartFile(const std::string& name) {
  const auto known = partNames();
  // Neither part nor error is set here, which lets a caller tell an unknown name from a file that
  // failed.
  if (std::find(known.begin(), known.end(), name) == known.end()) return {};
  const std::string path = (hostHome() / "parts" / (name + ".xml")).string();
  const auto failed = [&](const std::string& why) { return PartFileResult{{}, path + ": " + why}; };
  tinyxml2::XMLDocument document;
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return failed(document.ErrorStr());
  const tinyxml2::XMLElement* root = document.FirstChildElement("part");
  if (root == nullptr) return failed("no <part> element");
  PartFile part;
  part.name = root->Attribute("name") != nullptr ? root->Attribute("name") : "";
  // The file must declare the name it is stored under; a missing attribute counts as an empty
  // name.
  if (part.name != name) return failed("declares the part \"" + part.name + "\"");
  if (const char* list = root->Attribute("protocols")) part.protocols = protocolList(list);
  if (const char* pid = root->Attribute("usbPid")) {
    const auto value = fileNumber(pid);
    if (!value || *value > 0xFFFF) return failed("usbPid \"" + std::string(pid) + "\" is no product id");
    part.usbPid = static_cast<std::uint16_t>(*value);
  }
  // Unlike usbPid, a base address that does not parse becomes 0 and does not fail the read.
  if (const char* base = root->Attribute("baseAddress")) part.baseAddress = fileNumber(base).value_or(0);
  for (const auto* m = root->FirstChildElement("memory"); m != nullptr; m = m->NextSiblingElement("memory")) {
    const char* memoryName = m->Attribute("name");
    const auto index = fileNumber(m->Attribute("index") != nullptr ? m->Attribute("index") : "");
    const auto size = fileNumber(m->Attribute("size") != nullptr ? m->Attribute("size") : "");
    // These limits keep the casts below lossless. A missing index or size was read as empty text,
    // which gives no number.
    if (memoryName == nullptr || !index || !size || *index > 0xFFFF || *size > 0xFFFFFFFFULL) {
      return failed("a <memory> without a usable index, name or size");
    }
    part.memories.push_back({static_cast<int>(*index), memoryName, static_cast<std::uint32_t>(*size)});
  }
  return {std::move(part), {}};
}

}  // namespace kvisp
