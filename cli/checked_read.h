// Reading a range of the selected memory into the image so that a damaged
// reply cannot pass for data. The read replies of the serial families and of
// the CAN adapter carry no checksum: a digit changed on the line is another
// byte. So each piece is read twice, the second time by the engine's verify
// against what the first stored; a place where the two differ is read again,
// a few times, before the read fails there. The pieces also give a stop a
// clean edge: what is kept ends with the last piece read whole.
#pragma once

#include <cstdint>
#include <optional>

#include "progress.h"

namespace kvisp {

struct Range {
  std::uint32_t low;
  std::uint32_t high;
  [[nodiscard]] std::uint64_t bytes() const { return std::uint64_t{high} - low + 1; }
};

struct CheckedRead {
  enum class End { done, stopped, failed };

  Range range{0, 0};
  bool twice = true;
  std::uint32_t pieceBytes = 64 * 1024;
  // How the read ended; a failure leaves its code in the engine's register.
  End end = End::done;
  // A place whose replies kept differing: the read failed there.
  bool differed = false;
  // The high end of the last piece read whole; none before the first.
  std::optional<std::uint32_t> lastWhole;
  int rereads = 0;  // places read again
};

// The piece for a line of `baud` whose read takes `bitsPerByte` a byte (0:
// the rate does not bound it): about two seconds of the line, so that the
// engine's wait after each call (200 ms) stays a small part of a piece and a
// stop loses little; 1 to 64 KiB.
std::uint32_t pieceBytesFor(unsigned baud, unsigned bitsPerByte);

// Reads `read.range` into the image, showing the progress in `progress`; a
// Ctrl-C ends it after the engine's current block.
void readChecked(CheckedRead& read, Progress& progress);

}  // namespace kvisp
