// The session's start from the Java host and its end, through either door.
#include <chrono>
#include <utility>

#include "frame/entry.h"
#include "frame/log.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "session/session.h"

namespace kv {

void startJavaSession(JavaVM* vm, JNIEnv* env, jobject host, bool javaDataLog) {
  auto& s = session();
  s.javaVm = vm;
  jobject previous = std::exchange(s.hostObject, nullptr);
  if (env != nullptr) {
    if (previous != nullptr) env->DeleteGlobalRef(previous);
    s.hostObject = host != nullptr ? env->NewGlobalRef(host) : nullptr;
  }
  s.commPort = std::make_unique<CcommPort>(s.transports);
  s.errorManager = std::make_unique<CerrorManager>();
  s.javaDataLog = javaDataLog;
  // A new session knows nothing of the target's memory until the host selects one.
  s.failedSelection = 0;
}

void endSession() noexcept {
  auto& s = session();
  if (s.report.debugMode()) {
    guardEntry([&] { s.report.logBanner(bannerText("ispExit")); });
    if (s.logFile.is_open()) s.logFile.close();
  }
  if (s.commPort) {
    // A block worker whose caller gave up may still wait inside the driver
    // module; it is back within the driver's longest read (a 16-bit time-out
    // in milliseconds), and the module must not go before it.
    (void)awaitLateWorkers(std::chrono::milliseconds(0xFFFF + 5000));
    if (s.commPort->module() != nullptr) guardEntry([&] { s.commPort->close(); });
    s.commPort->unloadModules();
    s.commPort.reset();
  }
  s.errorManager.reset();
  JNIEnv* env = guardEntry<JNIEnv*>(nullptr, [&] { return s.java.callJava(); });
  if (env == nullptr) return;
  s.nativeBuffer.release(env);
  // The register is gone: a Java failure here is printed and nothing stored.
  guardEntry([&] {
    if (s.hostObject != nullptr) s.java.drev(env).closeLogFile();
  });
}

}  // namespace kv
