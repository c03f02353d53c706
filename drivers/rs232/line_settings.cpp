#include "line_settings.h"

#include <algorithm>
#include <thread>

namespace kv::rs232 {

using Clock = std::chrono::steady_clock;

bool waitUntilSent(const std::function<std::optional<int>()>& unsent, std::chrono::microseconds charTime,
                   std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = unsent();
    if (!left) return false;
    if (*left <= 0) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // About the time the rest needs, but looking again at least every 10 ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>({charTime * *left, std::chrono::milliseconds(10), deadline - now}));
  }
}

}  // namespace kv::rs232
