/*
 * Scans the text from one '<' to the next instead of building a document tree, and keeps only the
 * protocol's name and its commands. Each matching start tag goes through attributes(), which cuts
 * out the quoted values and has unescape() resolve their references. Other tags, closing ones
 * included, are skipped, and nesting is not checked. Broken markup throws, so no half-filled table
 * is returned.
 */
#include "sim/protocol_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kv::sim {

namespace {

// The text of an attribute value with its character references resolved.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    const std::size_t end = value.find(';', i);
    if (end == std::string_view::npos) throw std::runtime_error("unterminated character reference");
    const std::string_view ref = value.substr(i + 1, end - i - 1);
    if (ref == "amp") {
      out += '&';
    } else if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      // The number becomes a single char: both &#x41; and &#65; give 'A'.
      out += static_cast<char>(std::stoul(std::string(ref.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
    } else {
      throw std::runtime_error("unknown character reference &" + std::string(ref) + ";");
    }
    // Stops on the ';', which the loop's own increment then passes.
    i = end;
  }
  return out;
}

// The attributes of one element's start tag (the text between '<name' and '>').
std::map<std::string, std::string, std::less<>> attributes(std::string_view tag) {
  std::map<std::string, std::string, std::less<>> found;
  std::size_t i = 0;
  for (;;) {
    const std::size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos) break;
    std::size_t nameEnd = eq;
    while (nameEnd > i && tag[nameEnd - 1] == ' ') --nameEnd;
    // The name runs back from the '=' to the nearest white space, or to the start of the tag when
    // there is none.
    std::size_t nameStart = tag.find_last_of(" \t\r\n", nameEnd - 1);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    const std::size_t open = tag.find_first_of("\"'", eq);
    if (open == std::string_view::npos) throw std::runtime_error("attribute without a value");
    // Only the same kind of quote closes the value, so the other kind may stand inside it.
    const std::size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) throw std::runtime_error("unterminated attribute value");
    found[std::string(tag.substr(nameStart, nameEnd - nameStart))] = unescape(tag.substr(open + 1, close - open - 1));
    // Resuming after the closing quote keeps an '=' inside a value from being taken for the next
    // attribute.
    i = close + 1;
  }
  return found;
}

}  // namespace

ProtocolTable ProtocolTable::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

ProtocolTable ProtocolTable::parse(std::string_view xml) {
  ProtocolTable table;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    // Comments go first and as a whole, so a command inside one is not entered and a '>' in it
    // ends nothing.
    if (xml.substr(i, 4) == "<!--") {
      const std::size_t end = xml.find("-->", i);
      if (end == std::string_view::npos) throw std::runtime_error("unterminated comment");
      i = end + 3;
      continue;
    }
    // The first '>' ends the tag, so a value has to write that character as &gt;.
    const std::size_t end = xml.find('>', i);
    if (end == std::string_view::npos) throw std::runtime_error("unterminated tag");
    const std::string_view tag = xml.substr(i + 1, end - i - 1);
    if (tag.starts_with("protocol ")) {
      table.name_ = attributes(tag.substr(8))["name"];
    } else if (tag.starts_with("command ")) {
      auto attrs = attributes(tag.substr(7));
      TableEntry entry{attrs["text"], 0};
      // A command without a reply attribute keeps 0, and one without a text gets an empty string;
      // a reply that does not start with a number makes stoi throw.
      if (const auto reply = attrs.find("reply"); reply != attrs.end()) entry.reply = std::stoi(reply->second);
      // A later command of the same name replaces the earlier one.
      table.entries_[attrs["name"]] = std::move(entry);
    }
    i = end + 1;
  }
  return table;
}

std::optional<TableEntry> ProtocolTable::find(std::string_view command) const {
  const auto it = entries_.find(command);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// Unlike find, which returns a copy, this hands out a reference into the table, so the table must
// outlive its use.
const std::string& ProtocolTable::text(std::string_view command) const {
  const auto it = entries_.find(command);
  if (it == entries_.end()) throw std::runtime_error(name_ + " has no entry \"" + std::string(command) + "\"");
  return it->second.text;
}

}  // namespace kv::sim
