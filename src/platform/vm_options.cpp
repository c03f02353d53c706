// The user's own virtual-machine options: the same on every platform.
#include <cstdlib>
#include <string_view>

#include "platform/registry.h"

namespace kv::platform {

std::vector<std::string> extraJavaVmOptions() {
  std::vector<std::string> words;
  const char* value = std::getenv("KVISP_JVM_OPTIONS");
  if (value == nullptr) return words;
  std::string_view rest = value;
  // The limit applies to the whole variable before it is split: 1025 bytes give no options at all,
  // not a shortened list.
  if (rest.size() > kMaxSettingLength) return words;
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \t");
    // Without a further blank, end is npos and the word runs to the end. Quotes are not
    // interpreted.
    words.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return words;
}

}  // namespace kv::platform
