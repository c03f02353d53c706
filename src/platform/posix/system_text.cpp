#include "platform/system_text.h"

#include <cstring>

namespace kv::platform {

std::string errorText(int errnoValue) {
  char text[256] = {};
  // The GNU strerror_r: the text may be its own or in the buffer.
  const char* reason = ::strerror_r(errnoValue, text, sizeof text);
  return reason != nullptr ? reason : "unknown error";
}

std::string localTimeText(std::time_t when) {
  std::tm local{};
  char text[32] = {};
  if (localtime_r(&when, &local) == nullptr || asctime_r(&local, text) == nullptr) return {};
  return text;
}

}  // namespace kv::platform
