// The command-table access every engine and operation uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// Looks the name up in the host's command table: its command text into
// `command`, its expected reply length into `replyLength`. A missing name
// stores 14 COMMAND_NOT_FOUND and throws it; a Java failure stores and throws
// 58. Without a virtual machine or a thread environment the outputs keep what
// the caller gave them and nothing is stored.
void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength);

}  // namespace kv
