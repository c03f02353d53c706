// A command table backed by a map: an engine's or an operation's table
// without a Java host, filled from a protocol file as the simulated boot
// loaders read it, or by hand.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/report.h"
#include "host/command_table.h"
#include "sim/protocol_table.h"

namespace kv::test {

class MapCommandTable final : public CommandTable {
 public:
  MapCommandTable(const Report& report, const sim::ProtocolTable& table) : report_(report) {
    for (const auto& [name, entry] : table.entries()) entries_[name] = {entry.text, entry.reply};
  }

  void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) const override {
    const auto found = entries_.find(name);
    if (found == entries_.end()) report_.raise(COMMAND_NOT_FOUND);
    command = found->second.text;
    replyLength = found->second.replyLength;
  }
  void updateCanCmds(std::int32_t value) const override { canValues.push_back(value); }

  void erase(std::string_view name) { entries_.erase(entries_.find(name)); }

  mutable std::vector<std::int32_t> canValues;

 private:
  const Report& report_;
  std::map<std::string, Command, std::less<>> entries_;
};

}  // namespace kv::test
