/*
 * Helpers shared by the engines: they turn a missing frame or an unknown memory index into a
 * stored and thrown code, and send the table entry that belongs to a security level.
 */
#include "protocol/cprotocol.h"

#include <utility>

namespace kv {

std::string Cprotocol::usable(std::optional<std::string> frame) const {
  if (!frame) report_.raise(COMMAND_NOT_FOUND);
  // raise throws, so a frame is present here and can be moved out.
  return std::move(*frame);
}

std::string_view Cprotocol::byMemory(std::int32_t memory, std::string_view flash, std::string_view eeprom,
                                     std::string_view custom) const {
  switch (memory) {
    case 0:
      return flash;
    case 1:
      return eeprom;
    case 2:
      return custom;
    default:
      report_.raise(INVALID_MEMORY_CONFIGURATION);
  }
}

std::int32_t Cprotocol::sendSecurityLevelEntry(std::int32_t level, std::uint16_t timeoutMs) {
  const Command command = fetch("set_security_level_" + std::to_string(level));
  execCmd(command.text, static_cast<std::uint8_t>(command.replyLength), timeoutMs, false, true);
  return 1;
}

}  // namespace kv
