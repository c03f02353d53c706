// The thin engine calls of the C door: synchronisation, the CAN command
// identifiers and the CAN node.
#include "frame/entry.h"
#include "frame/log.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"

using namespace kv;

extern "C" {

KV_API int ispSyncTarget(void) {
  // No handler of its own in the interface: a code thrown here (no engine, 8)
  // still ends as a failure result.
  return guardEntry(0, [] {
    session().report.logBanner(bannerText("ispSyncTarget"));
    return requireProtocol().syncTarget() ? 1 : 0;
  });
}

KV_API int ispUpdateCmdsIds(int value) {
  // No handler of its own either: a thrown code gives 0 and stays stored.
  return guardEntry(0, [&] {
    session().report.logBanner(bannerText("ispUpdateCmdsIds", {decimalArg(value)}));
    return requireProtocol().updateCmdsIds(value) ? 1 : 0;
  });
}

KV_API int ispSelectCanNode(int node) {
  return guardEntry(0, [&] {
    const auto low8 = static_cast<std::uint8_t>(node & 0xFF);
    session().report.logBanner(bannerText("ispSelectCanNode", {hexArg(low8)}));
    return requireProtocol().selectCanNode(low8);
  });
}

}  // extern "C"
