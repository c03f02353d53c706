// The host's Protocol: the command table of the selected protocol file.
#pragma once

#include <optional>
#include <string>

#include "host/java_object.h"

namespace kv::host {

class ProtocolTable : public JavaObject {
 public:
  ProtocolTable(JNIEnv* env, LocalRef protocol, const Report& report) : JavaObject(env, std::move(protocol), report) {}

  // The command text; nullopt when the table has no such name.
  std::optional<std::string> command(jstring name) const;
  std::int32_t expectedNumChars(jstring name) const;
  void updateCanCmds(std::int32_t value) const;
};

}  // namespace kv::host
