// ispSyncTarget: the engine's synchronisation with the target.
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/session.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"

using namespace kv;

extern "C" KV_API int ispSyncTarget(void) {
  // No handler of its own in the interface: a code thrown here (no engine, 8)
  // still ends as a failure result.
  return guardEntry(0, [] {
    logBanner(bannerText("ispSyncTarget"));
    return requireProtocol().syncTarget() ? 1 : 0;
  });
}
