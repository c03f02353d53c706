// Where serialize takes its number when the command line names a pool
// (--serial-from, --serial-pool) instead of giving one.
#pragma once

#include <cstdint>
#include <string>

namespace kvisp {

struct DrawnSerial {
  std::uint32_t address = 0;
  std::int64_t value = 0;
  int radix = 10;
  std::string format;  // number, ascii, wide
  std::string text;    // the number in its radix
};

class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // Draws this run's number (once a run); a failure prints its reason and throws Exit.
  virtual DrawnSerial draw() = 0;
};

}  // namespace kvisp
