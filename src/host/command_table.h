// The command table of the selected protocol: every target command is fetched
// from it by name. Engines and operations are handed one; the session's reads
// the host's Protocol object (JavaCommandTable), and a test may back one with
// a map.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// One command-table entry: its command text (a template the engines fill in)
// and its expected reply length.
struct Command {
  std::string text;
  std::int32_t replyLength = 0;
};

class CommandTable {
 public:
  virtual ~CommandTable() = default;

  // Looks the name up: its command text into `command`, its expected reply
  // length into `replyLength`. A missing name stores 14 COMMAND_NOT_FOUND and
  // throws it; a table that cannot be reached (a Java failure) stores and
  // throws 58. A table with nothing to look in (no virtual machine or thread
  // environment) leaves the outputs as the caller gave them and stores
  // nothing.
  virtual void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) const = 0;

  // The CAN engines' command identifiers follow the node's value. A table
  // that cannot be told (no environment for the calling thread, which is not
  // attached for this) throws 14 without storing it.
  virtual void updateCanCmds(std::int32_t value) const = 0;

  // The entry as one value (an empty text and 0 where fetchCommand leaves
  // the outputs).
  [[nodiscard]] Command fetch(std::string_view name) const {
    Command command;
    fetchCommand(name, command.text, command.replyLength);
    return command;
  }
};

}  // namespace kv
