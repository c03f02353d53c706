// The host's main object (com/kavro/drev/Drev), held by the session; made by
// Java::drev.
#pragma once

#include <string>

#include "host/device.h"
#include "host/java_object.h"
#include "host/protocol_table.h"

namespace kv::host {

class Drev : public JavaObject {
 public:
  // The host object on this thread's environment.
  Drev(JNIEnv* env, jobject hostObject, const Report& report) : JavaObject(env, hostObject, report) {}

  Device device() const;
  // The selected command table; 8 PROTOCOL_NOT_FOUND, thrown, before the host
  // read any protocol file.
  ProtocolTable protocol() const;
  void parseXmlPartFile(const std::string& partName) const;
  void parseXmlProtocolFile(const std::string& protocolName) const;
  std::int32_t deviceIndex(const std::string& deviceName) const;
  void dataLog(const std::string& text) const;
  void useFileLogging(bool on) const;
  void closeLogFile() const;
  void setHexFileCodeSize(std::int32_t size) const;
};

}  // namespace kv::host
