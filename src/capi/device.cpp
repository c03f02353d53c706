// ispSelectDevice and ispGetDeviceIndex: the host parses the part file and
// answers for the part names.
#include <string>

#include "frame/entry.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/session.h"
#include "host/drev.h"
#include "kvjniisp.h"

using namespace kv;

extern "C" {

KV_API int ispSelectDevice(const char* partName) {
  return guardEntry(0, [&] {
    const std::string name = partName != nullptr ? partName : "";
    logBanner(bannerText("ispSelectDevice", {name}));
    JNIEnv* env = callJava();
    if (env == nullptr || partName == nullptr || session().hostObject == nullptr) return 0;
    const host::Drev drev(env);
    drev.parseXmlPartFile(name);
    session().protocolList = drev.device().protocolListString().value_or("");
    return 1;
  });
}

KV_API int ispGetDeviceIndex(const char* deviceName) {
  return guardEntry(-1, [&] {
    JNIEnv* env = callJava();
    if (env == nullptr || deviceName == nullptr || session().hostObject == nullptr) return -1;
    return static_cast<int>(host::Drev(env).deviceIndex(deviceName));
  });
}

}  // extern "C"
