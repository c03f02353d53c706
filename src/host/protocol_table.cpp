/*
 * Ties three calls to the Java method names and signatures of the host's table; a name or
 * signature the host's class lacks ends in JVM_ERROR.
 */
#include "host/protocol_table.h"

namespace kv::host {

std::optional<std::string> ProtocolTable::command(jstring name) const {
  return callString("getCommand", "(Ljava/lang/String;)Ljava/lang/String;", name);
}

std::int32_t ProtocolTable::expectedNumChars(jstring name) const {
  return callInt("getExpectedNumChars", "(Ljava/lang/String;)I", name);
}

void ProtocolTable::updateCanCmds(std::int32_t value) const { callVoid("updateCanCmds", "(I)V", jint{value}); }

}  // namespace kv::host
