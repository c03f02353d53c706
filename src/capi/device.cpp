// ispSelectDevice and ispGetDeviceIndex: the host parses the part file and
// answers for the part names.
#include <string>

#include "frame/entry.h"
#include "frame/log.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "session/session.h"

using namespace kv;

extern "C" {

KV_API int ispSelectDevice(const char* partName) {
  return guardEntry(0, [&] {
    auto& s = session();
    // Building a std::string from a null pointer is undefined, so null becomes empty text. That
    // lets the banner be logged even for a call refused below.
    const std::string name = partName != nullptr ? partName : "";
    s.report.logBanner(bannerText("ispSelectDevice", {name}));
    JNIEnv* env = s.java.callJava();
    if (env == nullptr || partName == nullptr || s.hostObject == nullptr) return 0;
    const host::Drev drev = s.java.drev(env);
    drev.parseXmlPartFile(name);
    // Read only after the part file is parsed. ispSelectCommHardware later chooses its protocol
    // from this list, so the device must be selected before the hardware.
    s.protocolList = drev.device().protocolListString().value_or("");
    return 1;
  });
}

KV_API int ispGetDeviceIndex(const char* deviceName) {
  // Failure is -1 here, not 0, so that it cannot be taken for index 0.
  return guardEntry(-1, [&] {
    auto& s = session();
    JNIEnv* env = s.java.callJava();
    if (env == nullptr || deviceName == nullptr || s.hostObject == nullptr) return -1;
    return static_cast<int>(s.java.drev(env).deviceIndex(deviceName));
  });
}

}  // extern "C"
