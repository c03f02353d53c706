/*
 * Reads stations from text and turns each into the arguments and environment of its own kvisp
 * process. parseStation() handles one description, looking its keys up in a table, and
 * readStationsFile() calls it for each line that is neither blank nor a comment. Errors come back
 * as text beside an empty result instead of being thrown. Neither function compares names between
 * stations; repeatedName() does that on the finished list.
 */
#include "production/station.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

namespace kvisp::production {

namespace {

struct Key {
  std::string_view name;
  std::string Station::*field;
};

// A key added here is accepted by parseStation() and listed by stationKeys() without further
// change, but it must map to a std::string field.
constexpr std::array kKeys = {
    Key{"name", &Station::name},       Key{"part", &Station::part}, Key{"hardware", &Station::hardware},
    Key{"port", &Station::port},       Key{"baud", &Station::baud}, Key{"node", &Station::node},
    Key{"bitrate", &Station::bitrate}, Key{"usb", &Station::usb},
};

// The carriage return is cut at the end so that files with CRLF line ends work. The result points
// into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool digitsOnly(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string stationKeys() {
  std::string keys;
  for (const auto& k : kKeys) keys += (keys.empty() ? "" : ", ") + std::string(k.name);
  return keys + " and env.NAME";
}

ParsedStation parseStation(std::string_view text) {
  Station s;
  s.hardware.clear();
  std::set<std::string_view> seen;
  while (!text.empty()) {
    // Commas split before anything else and there is no quoting, so a value cannot contain one.
    // Empty items, as from a trailing comma, are skipped.
    const auto comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    // The first equals sign splits, so env.OPTS=a=b sets OPTS to "a=b".
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) return {std::nullopt, "\"" + std::string(item) + "\" is no key=value"};
    const std::string_view key = trimmed(item.substr(0, equals));
    const std::string_view value = trimmed(item.substr(equals + 1));
    if (key.starts_with("env.")) {
      const std::string name(key.substr(4));
      if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                              std::string::npos) {
        return {std::nullopt, "\"" + std::string(key) + "\" names no environment variable"};
      }
      // These keys bypass the check for repeats: a name given twice is kept twice, in the order
      // given.
      s.environment.emplace_back(name, std::string(value));
      continue;
    }
    const auto* known = std::find_if(kKeys.begin(), kKeys.end(), [&](const Key& k) { return k.name == key; });
    if (known == kKeys.end()) {
      return {std::nullopt, "unknown key \"" + std::string(key) + "\" (a station takes " + stationKeys() + ")"};
    }
    // The set holds the table's own names, which live as long as the program, not views of the
    // input.
    if (!seen.insert(known->name).second) return {std::nullopt, "the key " + std::string(key) + " is given twice"};
    s.*(known->field) = std::string(value);
  }
  if (s.name.empty()) return {std::nullopt, "a station needs a name (name=...)"};
  if (s.name.find_first_of("\n\r\t") != std::string::npos) return {std::nullopt, "a station's name is one line"};
  // Covers both a missing key and an empty "hardware=".
  if (s.hardware.empty()) s.hardware = "rs232";
  for (const auto& [key, value] : {std::pair{"baud", &s.baud}, {"node", &s.node}, {"bitrate", &s.bitrate}}) {
    // An empty value passes and means that none was given. The number stays text and its range is
    // not checked here.
    if (!value->empty() && !digitsOnly(*value)) return {std::nullopt, std::string(key) + " is a number"};
  }
  return {s, {}};
}

ParsedStations readStationsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {{}, "cannot read the stations file " + path};
  ParsedStations result;
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the one an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    auto parsed = parseStation(text);
    // The first bad line discards the stations read so far; the caller gets all of the file or
    // none.
    if (!parsed.station) return {{}, path + ":" + std::to_string(number) + ": " + parsed.error};
    result.stations.push_back(std::move(*parsed.station));
  }
  if (in.bad()) return {{}, "cannot read the stations file " + path};
  return result;
}

std::string repeatedName(const std::vector<Station>& stations) {
  std::set<std::string> names;
  for (const auto& s : stations) {
    if (!names.insert(s.name).second) return s.name;
  }
  return {};
}

std::vector<std::string> stationArguments(const Station& s) {
  // Part and hardware are passed even when empty, so a part left to the gang must be filled in
  // beforehand. Each value is an element of its own and needs no quoting for spaces.
  std::vector<std::string> args = {"-d", s.part, "-H", s.hardware};
  if (!s.port.empty()) args.insert(args.end(), {"-p", s.port});
  if (!s.baud.empty()) args.insert(args.end(), {"-b", s.baud});
  if (!s.node.empty()) args.insert(args.end(), {"--node", s.node});
  if (!s.bitrate.empty()) args.insert(args.end(), {"--bitrate", s.bitrate});
  args.insert(args.end(), {"--station-name", s.name});
  return args;
}

std::vector<std::pair<std::string, std::string>> stationEnvironment(const Station& s) {
  auto env = s.environment;
  if (s.usb.starts_with("serial:")) {
    // The prefix "serial:" has seven characters: "serial:AB12" yields AB12, while "1:4" goes
    // unchanged into the other variable.
    env.emplace_back("KVISP_USB_SERIAL", s.usb.substr(7));
  } else if (!s.usb.empty()) {
    env.emplace_back("KVISP_USB_DEVICE", s.usb);
  }
  return env;
}

}  // namespace kvisp::production
