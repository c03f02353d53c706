// The Intel HEX load loop over plain values: lines in, bytes out to a sink.
// The Java edge (hex_reader_host.cpp) gives it the file and the host's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/status.h"
#include "image/byte_sink.h"
#include "image/hex_record.h"

namespace kv::image {

// The lines of a HEX text, as the reader takes them: what stands before each
// line feed (a carriage return just before it disappears, as in a text-mode
// read), at most kMaxRecordLine characters of it. A longer line comes in
// pieces of kMaxRecordLine characters, each taken as a line of its own. Each
// is cut at its first carriage return (or zero byte) and upper-cased.
class HexLineReader {
 public:
  // Over a text in memory; the text must outlive the reader.
  explicit HexLineReader(std::string_view text);
  // Over an open file descriptor (not owned), read in large chunks.
  explicit HexLineReader(int fd);

  enum class Next { line, end, readError };
  // The next line (or piece of one) into line().
  Next next();
  [[nodiscard]] std::string_view line() const { return {line_.data(), length_}; }

 private:
  bool refill();

  int fd_ = -1;
  std::vector<char> chunk_;
  std::string_view pending_;  // unread part of the text or of the chunk
  bool failed_ = false;
  // Two more than a line holds: enough to see a carriage return and line
  // feed just after a full line.
  std::array<char, kMaxRecordLine + 2> line_{};
  std::size_t length_ = 0;
  // What an over-long line's piece left over, and whether its line feed
  // followed.
  std::array<char, 2> carry_{};
  std::size_t carryLength_ = 0;
  bool carryFeed_ = false;
};

// The buffer's address window: absolute address base + offset for offsets
// 0 to size - 1 (32-bit arithmetic, as the image is addressed).
struct HexWindow {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
};

struct HexLoad {
  STATUS status = PASS;                // ADDRESS_OUT_OF_RANGE, HEX_SYNTAX_ERROR, HEX_CHECKSUM_ERROR
  std::uint32_t lowest = 0xFFFFFFFFU;  // absolute addresses
  std::uint32_t highest = 0;
  std::int32_t codeSize = 0;  // the data records' byte counts, summed
  std::size_t lines = 0;      // lines taken, the failing one included
  // Of a failure: the absolute address found outside the window, and whether
  // the text ended before an end-of-file record.
  std::uint32_t outsideAddress = 0;
  bool textEnded = false;
};

// Loads records until the end-of-file record. The load stops at the first
// failing line; bytes put before it stay put. Nothing is put outside the
// window, and a record whose last byte lies past the window's end puts none.
HexLoad loadHexRecords(HexLineReader& lines, HexWindow window, ByteSink& sink);

}  // namespace kv::image
