/*
 * Builds banner and log-opening texts as strings; writing them is left to the caller.
 */
#include "frame/log.h"

#include <cstdio>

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
  // Room for the 16 hexadecimal digits of a 64-bit value and the terminating null.
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

std::string rangeBannerText(std::string_view name, std::uint32_t low, std::uint32_t high) {
  // Name "Read" with 0 and 0x1FFF gives "***** Read 0 1fff    *****".
  return bannerText(name, {hexArg(low), hexArg(high)}, "    *****");
}

std::string runningDrevText(std::time_t now) {
  std::tm local{};
  // asctime, not strftime: its names are English whatever locale the host set.
  char text[32] = {};
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) text[0] = '\0';
  // The text from asctime_r already ends in a line break, so the one added here leaves a blank
  // line after it.
  return std::string("Running Drev on ") + text + "\n";
}

}  // namespace kv
