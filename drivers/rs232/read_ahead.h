// The serial module's reads, apart from the line they come from: a read takes
// whatever the line holds in one call and keeps what follows the read's end
// (its count, or its end character) for the next read, instead of asking the
// line for one character at a time. What is kept goes with a purge and with
// the line's close.
//
// Platform-free: each half of the module (termios, Win32 communications)
// fills it from its own line.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>

namespace kv::rs232 {

class ReadAhead {
 public:
  // As much as one call into the line may bring.
  static constexpr std::size_t kCapacity = 4096;

  // Reads into `buffer`, whose size is the read's count: what is kept first,
  // then from the line, until the buffer is full or `end` (when not '\0',
  // taken with the text) has come, or `fill` brings nothing. The number of
  // characters stored.
  //
  // fill(space) reads what the line holds into `space` (waiting for the
  // first character no longer than the read's deadline) and returns how many
  // it stored; 0 ends the read (deadline passed, line gone).
  using Fill = std::function<std::size_t(std::span<char> space)>;
  std::size_t read(std::span<char> buffer, char end, const Fill& fill);

  // Forgets what is kept.
  void clear() { begin_ = end_ = 0; }
  [[nodiscard]] std::size_t kept() const { return end_ - begin_; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kv::rs232
