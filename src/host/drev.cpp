/*
 * Wraps the host's main object, each method making one Java call and first turning any text
 * argument into a Java string. device() and protocol() wrap the returned objects on this object's
 * own environment, so they belong to the same thread as it does.
 */
#include "host/drev.h"

#include <utility>

#include "frame/report.h"

namespace kv::host {

// A null device is not refused here, unlike a null table in protocol(); BlockWriter::offeredBy
// tests for it itself.
Device Drev::device() const { return Device(env(), callObject("getDevice", "()Lcom/kavro/drev/Device;"), report()); }

ProtocolTable Drev::protocol() const {
  LocalRef table = callObject("getProtocol", "()Lcom/kavro/drev/Protocol;");
  // No protocol file read yet: nothing a command could come from.
  if (!table) report().raise(PROTOCOL_NOT_FOUND);
  return ProtocolTable(env(), std::move(table), report());
}

void Drev::parseXmlPartFile(const std::string& partName) const {
  // The local keeps the Java string referenced until the call below has returned.
  LocalRef name = javaString(env(), partName.c_str(), report());
  callVoid("parseXmlPartFile", "(Ljava/lang/String;)V", static_cast<jstring>(name.get()));
}

void Drev::parseXmlProtocolFile(const std::string& protocolName) const {
  LocalRef name = javaString(env(), protocolName.c_str(), report());
  callVoid("parseXmlProtocolFile", "(Ljava/lang/String;)V", static_cast<jstring>(name.get()));
}

std::int32_t Drev::deviceIndex(const std::string& deviceName) const {
  LocalRef name = javaString(env(), deviceName.c_str(), report());
  return callInt("getDeviceIndex", "(Ljava/lang/String;)I", static_cast<jstring>(name.get()));
}

void Drev::dataLog(const std::string& text) const {
  LocalRef line = javaString(env(), text.c_str(), report());
  callVoid("dataLog", "(Ljava/lang/String;)V", static_cast<jstring>(line.get()));
}

void Drev::useFileLogging(bool on) const {
  // JNI passes a Java boolean (Z) as jboolean, so the bool is converted explicitly.
  callVoid("useFileLogging", "(Z)V", static_cast<jboolean>(on ? JNI_TRUE : JNI_FALSE));
}

void Drev::closeLogFile() const { callVoid("closeLogFile", "()V"); }

void Drev::setHexFileCodeSize(std::int32_t size) const { callVoid("setHexFileCodeSize", "(I)V", jint{size}); }

}  // namespace kv::host
