#include "checked_read.h"

#include <algorithm>

#include "engine_result.h"
#include "interrupt.h"
#include "kvjniisp.h"
#include "register_codes.h"

namespace kvisp {

namespace {

constexpr std::uint32_t kSmallestPiece = 1024;
constexpr std::uint32_t kLargestPiece = 64 * 1024;
constexpr unsigned kPieceSeconds = 2;
// What is read again where the two readings differ, and what is read or
// compared alone after a damaged reply: one of the engine's blocks.
constexpr std::uint32_t kBlockBytes = 1024;
// Failures at one place before the read gives up there.
constexpr int kTriesAtOnePlace = 4;

using End = CheckedRead::End;

// A frame damaged on the line, either way: the target's reply that the engine
// could not take apart, or the host's frame that the target found damaged.
bool damaged(int code) { return code == kWrongTargetReply || code == kCanIdInvalid || code == kChecksumError; }

// The last offset of the block from `low`, at most `high`.
std::uint32_t blockEnd(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(high, std::uint64_t{low} + kBlockBytes - 1));
}

// The offset the engine's verify names, when it lies in [low, high].
std::optional<std::uint32_t> difference(std::uint32_t low, std::uint32_t high) {
  const auto at = resultNumber(16);
  if (!at || *at < low || *at > high) return std::nullopt;
  return at;
}

// Reads [low, high] into the image. A damaged frame fails the whole call and
// leaves the image as it was:
// the range is then read a block at a time, each block tried a few times.
End readInto(std::uint32_t low, std::uint32_t high) {
  bool read = ispReadDevice(low, high) == 1;
  if (interruptRequested()) return End::stopped;
  if (read) return End::done;
  if (!damaged(ispGetLastError())) return End::failed;
  for (std::uint64_t at = low; at <= high; at += kBlockBytes) {
    const auto from = static_cast<std::uint32_t>(at);
    for (int tries = 1;; ++tries) {
      read = ispReadDevice(from, blockEnd(from, high)) == 1;
      if (interruptRequested()) return End::stopped;
      if (read) break;
      if (!damaged(ispGetLastError()) || tries == kTriesAtOnePlace) return End::failed;
    }
  }
  return End::done;
}

// The second reading of the piece, compared with the first. Where the two
// differ, the block from there is read again and the comparison goes on from
// it; after a damaged reply the block from where it stood is compared alone.
End compare(CheckedRead& r, Range piece) {
  std::uint32_t from = piece.low;
  bool oneBlock = false;
  int tries = 0;  // at `from`
  for (;;) {
    const std::uint32_t last = oneBlock ? blockEnd(from, piece.high) : piece.high;
    const bool same = ispVerifyDevice(from, last) == 1;
    if (interruptRequested()) return End::stopped;
    if (same && last == piece.high) return End::done;
    if (same) {
      from = last + 1;
      oneBlock = false;
      tries = 0;
      continue;
    }
    const int code = ispGetLastError();
    if (code != kVerifyFail && !damaged(code)) return End::failed;
    const std::uint32_t at = code == kVerifyFail ? difference(from, last).value_or(from) : from;
    if (at > from) tries = 0;  // the bytes before it agreed: a new place
    from = at;
    if (++tries == kTriesAtOnePlace) {
      r.differed = code == kVerifyFail;
      return End::failed;
    }
    oneBlock = code != kVerifyFail;
    if (code == kVerifyFail) {
      ++r.rereads;
      if (const End end = readInto(at, blockEnd(at, piece.high)); end != End::done) return end;
    }
  }
}

End readPiece(CheckedRead& r, Range piece, Progress& progress, double from, double to) {
  const double middle = r.twice ? (from + to) / 2 : to;
  progress.setPart(from, middle);
  if (const End end = readInto(piece.low, piece.high); end != End::done || !r.twice) return end;
  progress.setPart(middle, to);
  return compare(r, piece);
}

}  // namespace

std::uint32_t pieceBytesFor(unsigned baud, unsigned bitsPerByte) {
  if (bitsPerByte == 0) return kLargestPiece;
  const std::uint64_t bytes = std::uint64_t{baud} * kPieceSeconds / bitsPerByte;
  std::uint32_t piece = kSmallestPiece;
  while (piece < kLargestPiece && std::uint64_t{piece} * 2 <= bytes) piece *= 2;
  return piece;
}

void readChecked(CheckedRead& r, Progress& progress) {
  const LongOperation running;
  const auto total = static_cast<double>(r.range.bytes());
  std::uint64_t done = 0;
  for (std::uint64_t low = r.range.low; low <= r.range.high; low += r.pieceBytes) {
    const Range piece{static_cast<std::uint32_t>(low),
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(r.range.high, low + r.pieceBytes - 1))};
    const double from = 100.0 * static_cast<double>(done) / total;
    r.end = readPiece(r, piece, progress, from, 100.0 * static_cast<double>(done + piece.bytes()) / total);
    if (r.end != End::done) {
      progress.setPart(from, from);  // what was read whole
      return;
    }
    r.lastWhole = piece.high;
    done += piece.bytes();
  }
}

}  // namespace kvisp
