// ispSelectCommHardware: the driver module and, through the host, the
// protocol file of the device's protocol for that hardware.
#include "comm/select_driver.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "session/session.h"

using namespace kv;

extern "C" KV_API int ispSelectCommHardware(int hardwareCode) {
  return guardEntry(0, [&] {
    auto& s = session();
    s.report.logBanner(bannerText("ispSelectCommHardware"));
    if (!selectDriver(requirePort(), hardwareCode)) return 0;
    JNIEnv* env = s.java.callJava();
    if (env == nullptr) return 0;
    const auto protocol = protocolFor(s.protocolList, s.transports.hardwareKind);
    if (!protocol) return 0;
    // The host creates the protocol engine while it parses the file.
    s.java.drev(env).parseXmlProtocolFile(*protocol);
    s.report.setError(PASS);
    return 1;
  });
}
