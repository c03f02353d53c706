// Waiting on a module's descriptor with one deadline for the whole exchange,
// shared by the serial line and the CAN socket.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kv::drivers {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll: never negative, rounded up
// so that a wait never ends before the deadline.
inline int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

enum class Ready { yes, timedOut, hungUp };

// Waits until the descriptor is ready for `events`, hangs up (or reports an
// error) or the deadline passes. A hang-up ends the wait at once rather than
// waking poll again and again until the deadline.
inline Ready waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Ready::timedOut;
    // Input still waiting on a hung-up line is read first.
    if (n > 0 && (p.revents & events) != 0) return Ready::yes;
    return Ready::hungUp;
  }
}

}  // namespace kv::drivers
