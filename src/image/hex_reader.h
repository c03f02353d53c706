// The Intel HEX load loop over plain values: lines in, bytes out to a sink.
// The Java edge (hex_load.cpp) gives it the file and the host's buffer.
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

// The lines of a HEX text, as the reader takes them: each without its line
// feed, cut at its first carriage return (or zero byte) and upper-cased, in a
// fixed buffer of kMaxRecordLine characters.
class HexLineReader {
 public:
  // Over a text in memory; the text must outlive the reader.
  explicit HexLineReader(std::string_view text);
  // Over an open file descriptor (not owned), read in large chunks.
  explicit HexLineReader(int fd);

  enum class Next { line, tooLong, end, readError };
  // The next line into line(); `tooLong` when it holds more than
  // kMaxRecordLine characters before its line end (a carriage return just
  // before the line feed does not count, as in a text-mode read).
  Next next();
  [[nodiscard]] std::string_view line() const { return {line_.data(), length_}; }

 private:
  bool refill();

  int fd_ = -1;
  std::vector<char> chunk_;
  std::string_view pending_;  // unread part of the text or of the chunk
  bool failed_ = false;
  std::array<char, kMaxRecordLine + 1> line_{};  // room for a final carriage return
  std::size_t length_ = 0;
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
};

// Loads records until the end-of-file record. The load stops at the first
// failing line; bytes put before it stay put. Nothing is put outside the
// window, and a record whose last byte lies past the window's end puts none.
HexLoad loadHexRecords(HexLineReader& lines, HexWindow window, ByteSink& sink);

}  // namespace kv::image
