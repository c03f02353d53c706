#include "platform/system_text.h"

#include <cstdio>
#include <cstring>

namespace kv::platform {

std::string errorText(int errnoValue) {
  char text[256] = {};
  if (strerror_s(text, sizeof text, errnoValue) != 0) return "unknown error";
  return text;
}

// The C standard's asctime format; this system's own pads the day with a
// zero instead of a space.
std::string localTimeText(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  if (localtime_s(&local, &when) != 0 || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
      local.tm_mon > 11) {
    return {};
  }
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
  return text;
}

}  // namespace kv::platform
