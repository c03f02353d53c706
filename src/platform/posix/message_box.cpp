#include "platform/message_box.h"

#include <unistd.h>

#include <cerrno>

#include <string>

namespace kv::platform {

void messageBox(std::string_view caption, std::string_view text, BoxIcon /*icon*/) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  line.append(caption).append(": ").append(text).push_back('\n');
  // One write, so that the line is never interleaved with other output.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace kv::platform
