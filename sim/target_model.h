// The pluggable boot-loader model behind a simulated target.
//
// The library's frames are ASCII text that is NOT line-terminated: an Intel
// HEX record ":LLAAAATT...CC" is sent bare, a sync text such as "U" alone. The
// line delivers what the library wrote in whatever pieces the transport made
// of it (a frame may come split over several calls, or two frames in one), so
// a model keeps the bytes it has not yet understood and decides itself when a
// frame is complete (from a record's length field, from a known command
// text, ...).
//
// Threading: the target calls a model from its own thread, one call at a
// time, and never while a test holds it through PtyTarget::withModel, so a
// model needs no locking of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

// The replies a model produces for one piece of input, in order. Each element
// is one reply: the target's faults (drop, delay, garble) act on whole
// replies.
using Replies = std::vector<std::string>;

class TargetModel {
 public:
  virtual ~TargetModel() = default;

  // The next bytes from the library. Appends zero or more replies.
  virtual void receive(std::string_view bytes, Replies& replies) = 0;

  // The device's own time, for a paced line: how long after the input that
  // produced them (its last character's arrival) each reply of the last
  // receive may begin to leave, counted from that arrival (a bus between
  // the line and the boot loader). Zero for a device that answers at once.
  [[nodiscard]] virtual std::chrono::nanoseconds readyAfter(std::size_t reply) const {
    static_cast<void>(reply);
    return std::chrono::nanoseconds::zero();
  }

  // Protects the target's memories as its security setting would: level 1
  // refuses writes, 2 reads and writes, 3 also any further change. False for
  // a target that has no memory to protect.
  virtual bool protect(int level) {
    static_cast<void>(level);
    return false;
  }

  // Cuts the target's power once `bytes` more bytes have been stored (see
  // MemoryMap::cutPowerAfter): from then on it takes and answers nothing.
  // False for a target that has no memory.
  virtual bool cutPowerAfter(std::size_t bytes) {
    static_cast<void>(bytes);
    return false;
  }
  // The power is back: the boot loader starts afresh, its memories as the
  // cut left them.
  virtual void restorePower() {}
};

}  // namespace kv::sim
