// What a long operation tells whoever watches it (the session, which hosts
// read through the doors while the operation runs on a worker), and the stop
// it takes from them.
#pragma once

#include <cstdint>

namespace kv {

class ProgressObserver {
 public:
  // The share done, in percent.
  virtual void percent(double done) = 0;
  // The highest address reached.
  virtual void highestAddress(std::uint32_t address) = 0;
  // True, and the request dropped, when a stop was requested.
  virtual bool takeStopRequest() = 0;
  // Forgets a stop that came too late for the operation to see it.
  virtual void dropStopRequest() = 0;

 protected:
  ~ProgressObserver() = default;
};

}  // namespace kv
