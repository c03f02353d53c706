// The C functions of the log: host text, debug mode and the log file.
#include <ctime>

#include "frame/entry.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/session.h"
#include "host/drev.h"
#include "kvjniisp.h"

using namespace kv;

extern "C" {

KV_API void ispDataLog(const char* text) {
  if (text == nullptr) return;
  guardEntry([&] { logText(text); });
}

KV_API void ispSetDebugMode(int mode) {
  guardEntry([&] {
    JNIEnv* env = callJava();
    if (env == nullptr) return;
    CerrorManager& errors = requireErrors();
    if (mode != 1) {
      errors.setDebugMode(false);
      return;
    }
    if (session().javaDataLog) {
      host::Drev(env).dataLog(runningDrevText(std::time(nullptr)));
    } else {
      logText("Debug Mode ON\n");
    }
    errors.setDebugMode(true);
  });
}

// A second call closes the file open before and opens the new one.
KV_API void ispOpenLogFile(const char* path) {
  if (path == nullptr) return;
  auto& file = session().logFile;
  if (file.is_open()) file.close();
  file.clear();
  file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
}

KV_API int ispSetLogEnabled(bool enabled) {
  return guardEntry(0, [&] {
    JNIEnv* env = callJava();
    if (env == nullptr) return 0;
    host::Drev(env).useFileLogging(enabled);
    return 1;
  });
}

}  // extern "C"
