#include "frame/log.h"

#include <cstdio>

#include "frame/java.h"
#include "frame/session.h"
#include "host/drev.h"

namespace kv {

bool logText(std::string_view text) {
  auto& s = session();
  if (s.javaVm == nullptr) return false;
  JNIEnv* env = callJava();
  if (env == nullptr) return false;
  if (s.javaDataLog) {
    host::Drev(env).dataLog(std::string(text));
    return true;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (s.logFile.is_open()) {
    s.logFile.write(text.data(), static_cast<std::streamsize>(text.size()));
    s.logFile.flush();
  }
  return true;
}

bool debugMode() {
  const auto& errors = session().errorManager;
  return errors && errors->isDebugMode();
}

void logBanner(std::string_view text) {
  if (!debugMode()) return;
  std::string line;
  line.reserve(text.size() + 2);
  line.append("\n").append(text).append("\n");
  logText(line);
}

std::string bannerText(std::string_view name, std::initializer_list<std::string_view> args, std::string_view close) {
  std::string text = "***** ";
  text.append(name);
  for (auto arg : args) text.append(" ").append(arg);
  text.append(close);
  return text;
}

std::string decimalArg(long long value) { return std::to_string(value); }

std::string hexArg(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

std::string rangeBannerText(std::string_view name, std::uint32_t low, std::uint32_t high) {
  return bannerText(name, {hexArg(low), hexArg(high)}, "    *****");
}

std::string runningDrevText(std::time_t now) {
  std::tm local{};
  // asctime, not strftime: its names are English whatever locale the host set.
  char text[32] = {};
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) text[0] = '\0';
  return std::string("Running Drev on ") + text + "\n";
}

}  // namespace kv
