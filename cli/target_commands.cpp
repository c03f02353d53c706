// Operations on the connection itself.
#include <chrono>

#include "command.h"
#include "session.h"

namespace kvisp {

namespace {

void sync(Session& s, const std::vector<std::string>& /*args*/) { s.connect(); }

}  // namespace

std::vector<Command> targetCommands() {
  return {
      {"sync", "Connect and synchronise with the boot loader (checks the line)", {}, sync},
  };
}

}  // namespace kvisp
