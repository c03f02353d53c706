/*
 * Turns the user's comma-separated names, or the default patterns, into device paths by expanding
 * each with glob, in the order given.
 */
#include "port_list.h"

#include <glob.h>

#include <array>

namespace kvisp {

std::vector<ListedPort> listPorts(const std::string& given) {
  static constexpr std::array kDefault = {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*"};
  std::vector<std::string> patterns;
  if (given.empty()) {
    patterns.assign(kDefault.begin(), kDefault.end());
  } else {
    std::string word;
    // The comma added at the end closes the last word; empty words, as in "a,,b", are dropped.
    for (const char c : given + ",") {
      if (c != ',') {
        word.push_back(c);
      } else if (!word.empty()) {
        patterns.push_back(word);
        word.clear();
      }
    }
  }
  std::vector<ListedPort> found;
  for (const auto& pattern : patterns) {
    glob_t g{};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
      // Default patterns that match nothing simply add no entry.
      for (std::size_t i = 0; i < g.gl_pathc; ++i) found.push_back({g.gl_pathv[i], !given.empty()});
    } else if (!given.empty()) {
      found.push_back({pattern, true});
    }
    ::globfree(&g);
  }
  return found;
}

}  // namespace kvisp
