// ispSelectCommHardware: the driver module and, through the host, the
// protocol file of the device's protocol for that hardware.
#include "comm/select_driver.h"
#include "frame/entry.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "kvjniisp.h"

using namespace kv;

extern "C" KV_API int ispSelectCommHardware(int hardwareCode) {
  return guardEntry(0, [&] {
    logBanner(bannerText("ispSelectCommHardware"));
    if (!selectDriver(hardwareCode)) return 0;
    JNIEnv* env = callJava();
    if (env == nullptr) return 0;
    auto& s = session();
    const auto protocol = protocolFor(s.protocolList, s.hardwareKind);
    if (!protocol) return 0;
    // The host creates the protocol engine while it parses the file.
    host::Drev(env).parseXmlProtocolFile(*protocol);
    setError(PASS);
    return 1;
  });
}
