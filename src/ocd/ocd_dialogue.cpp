/*
 * Looks up the box's connection command for a target name and tests received text for the prompt.
 * It keeps no state, and the commands returned are views of string literals, so they outlive the
 * call.
 */
#include "ocd/ocd_dialogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace kv::ocd {

std::optional<std::string_view> connectionCommand(std::string_view target) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTargets{{
      {"R51", "C R\n"},
      {"C51", "C C\n"},
      {"M51", "C M\n"},
      {"LINK", "C K\n"},
      {"LP", "C L\n"},
  }};
  std::string upper(target);
  // toupper is undefined for negative values, hence the unsigned char.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const auto& [name, command] : kTargets) {
    if (name == upper) return command;
  }
  return std::nullopt;
}

bool isPrompt(std::string_view received) { return received.find(kPrompt) != std::string_view::npos; }

}  // namespace kv::ocd
