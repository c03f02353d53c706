#include "frame/log.h"

#include <cstdio>

#include "platform/system_text.h"

namespace kv {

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
  // asctime's words, not strftime's: English whatever locale the host set.
  return "Running Drev on " + platform::localTimeText(now) + "\n";
}

}  // namespace kv
