// ispSetLogHandler: a C host that takes the library's text itself, through a
// log sink the door installs in place of the session's.
#include <mutex>
#include <string>

#include "frame/entry.h"
#include "frame/log.h"
#include "kvjniisp.h"
#include "session/session.h"

using namespace kv;

namespace {

class HandlerSink final : public LogSink {
 public:
  void set(IspLogHandler handler, void* context) {
    const std::lock_guard lock(mutex_);
    handler_ = handler;
    context_ = context;
  }

  bool log(std::string_view text) override {
    pass(ISP_LOG_TEXT, text);
    auto& file = session().logFile;
    if (file.is_open()) {
      file.write(text.data(), static_cast<std::streamsize>(text.size()));
      file.flush();
    }
    return true;
  }

  void console(std::string_view text) override { pass(ISP_LOG_CONSOLE, text); }

 private:
  // One call at a time: a late block worker may log while the caller goes on.
  void pass(int kind, std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (handler_ != nullptr) handler_(context_, kind, std::string(text).c_str());
  }

  std::mutex mutex_;
  IspLogHandler handler_ = nullptr;
  void* context_ = nullptr;
};

HandlerSink& handlerSink() {
  static HandlerSink sink;
  return sink;
}

}  // namespace

extern "C" KV_API void ispSetLogHandler(IspLogHandler handler, void* context) {
  guardEntry([&] {
    auto& s = session();
    handlerSink().set(handler, context);
    if (handler != nullptr) {
      s.report.setSink(handlerSink());
    } else {
      s.report.setSink(s);
    }
  });
}
