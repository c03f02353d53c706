#include "capi/session.h"

#include "comm/comm_port.h"
#include "frame/entry.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/session.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"

namespace kv {

void endSession() noexcept {
  auto& s = session();
  if (debugMode()) {
    guardEntry([] { logBanner(bannerText("ispExit")); });
    if (s.logFile.is_open()) s.logFile.close();
  }
  if (s.commPort) {
    // A block worker whose caller gave up may still wait inside the driver
    // module; it is back within the driver's longest read (a 16-bit time-out
    // in milliseconds), and the module must not go before it.
    (void)awaitLateWorkers(std::chrono::milliseconds(0xFFFF + 5000));
    if (s.driverModule) {
      guardEntry([&] { s.commPort->close(); });
      s.driverModule.reset();
    }
    s.commPort.reset();
    s.driver = {};
  }
  s.errorManager.reset();
  JNIEnv* env = guardEntry<JNIEnv*>(nullptr, [] { return callJava(); });
  if (env == nullptr) return;
  s.nativeBuffer.release(env);
  // The register is gone: a Java failure here is printed and nothing stored.
  guardEntry([&] {
    if (s.hostObject != nullptr) host::Drev(env).closeLogFile();
  });
}

}  // namespace kv

extern "C" KV_API void ispExit(void) { kv::endSession(); }
