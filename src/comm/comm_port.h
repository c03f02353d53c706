// The communication port: every byte between the library and the target
// travels through it, by the entry points of the loaded driver module.
#pragma once

#include <cstdint>

namespace kv {

class CcommPort {
 public:
  CcommPort() = default;
  virtual ~CcommPort() = default;
  CcommPort(const CcommPort&) = delete;
  CcommPort& operator=(const CcommPort&) = delete;

  // Closes the port through the loaded driver, by the session's hardware
  // kind; true. Throws 13 HARDWARE_NOT_FOUND (as a plain int) for no kind.
  bool close();

 private:
  std::uint32_t timeoutMs_ = 0;
  bool useCallerTimeout_ = true;
  bool oneShot_ = false;
};

}  // namespace kv
