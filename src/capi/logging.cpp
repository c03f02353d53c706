// The C functions of the log: host text, debug mode and the log file.
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "frame/entry.h"
#include "frame/log.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "platform/file.h"
#include "session/session.h"

using namespace kv;

extern "C" {

KV_API void ispDataLog(const char* text) {
  if (text == nullptr) return;
  guardEntry([&] { session().report.log(text); });
}

KV_API void ispSetDebugMode(int mode) {
  guardEntry([&] {
    auto& s = session();
    JNIEnv* env = s.java.callJava();
    if (env == nullptr) return;
    CerrorManager& errors = requireErrors();
    if (mode != 1) {
      errors.setDebugMode(false);
      return;
    }
    if (s.javaDataLog) {
      s.java.drev(env).dataLog(runningDrevText(std::time(nullptr)));
    } else {
      s.report.log("Debug Mode ON\n");
    }
    errors.setDebugMode(true);
  });
}

// A second call closes the file open before and opens the new one. Before
// init it does nothing, as every void function. A file that cannot be opened
// stores 22 with the reason and leaves the log closed.
KV_API void ispOpenLogFile(const char* path) {
  if (path == nullptr) return;
  guardEntry([&] {
    requireErrors();
    auto& file = session().logFile;
    if (file.is_open()) file.close();
    file.clear();
    // The stream's own open would wait for a FIFO's reader; this one fails at
    // once without one, and is held while the stream opens, so that a reader
    // found stays (it sees no end of file in between).
    const int held = platform::openFile(path, platform::FileAccess::replace);
    if (held >= 0) file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    const int error = errno;
    if (held >= 0) ::close(held);
    if (!file.is_open()) session().report.setError(CANNOT_OPEN_FILE, systemReason(path, error));
  });
}

KV_API int ispSetLogEnabled(bool enabled) {
  return guardEntry(0, [&] {
    auto& s = session();
    JNIEnv* env = s.java.callJava();
    if (env == nullptr) return 0;
    s.java.drev(env).useFileLogging(enabled);
    return 1;
  });
}

}  // extern "C"
