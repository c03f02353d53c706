// The command table of the host's Protocol object, reached through Java on
// whatever thread asks (the thread is attached and stays attached).
#pragma once

#include "host/command_table.h"

namespace kv::host {

class Java;

class JavaCommandTable final : public CommandTable {
 public:
  explicit JavaCommandTable(const Java& java) : java_(java) {}

  void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) const override;
  void updateCanCmds(std::int32_t value) const override;

 private:
  const Java& java_;
};

}  // namespace kv::host
