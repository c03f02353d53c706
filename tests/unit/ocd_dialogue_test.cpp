// The target table and the prompt rule of the on-chip-debug programmer.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "ocd/ocd_dialogue.h"

namespace kv::ocd {
namespace {

struct TargetCase {
  std::string_view target;
  std::optional<std::string_view> command;
};

// Case is ignored but the name must match in full: "lInK" gives "C K\n", while "R51 " with its
// trailing blank and the shortened "R5" give no command.
TEST(OcdDialogue, TargetsConnectByTheirUpperCaseName) {
  const TargetCase cases[] = {
      {"R51", "C R\n"},     {"C51", "C C\n"},      {"M51", "C M\n"},      {"LINK", "C K\n"},  {"LP", "C L\n"},
      {"r51", "C R\n"},     {"lInK", "C K\n"},     {"lp", "C L\n"},       {"", std::nullopt}, {"R51 ", std::nullopt},
      {"R5", std::nullopt}, {"LPX", std::nullopt}, {"X51", std::nullopt},
  };
  // The brackets make an empty name or a trailing blank visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(connectionCommand(c.target), c.command) << "[" << c.target << "]";
}

// The dash may stand anywhere in the text, even with characters after it.
TEST(OcdDialogue, AnyDashIsAPrompt) {
  EXPECT_TRUE(isPrompt("-"));
  EXPECT_TRUE(isPrompt("\r\n-"));
  EXPECT_TRUE(isPrompt("ok - ?"));
  EXPECT_FALSE(isPrompt(""));
  EXPECT_FALSE(isPrompt("?\r\n"));
  EXPECT_FALSE(isPrompt("~*~*~*~"));
}

}  // namespace
}  // namespace kv::ocd
