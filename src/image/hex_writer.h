// The Intel HEX write loop over plain values: image bytes in, record lines
// out to a sink. The Java edge (hex_writer_host.cpp) gives it the native buffer and
// the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/hex_record.h"

namespace kv::image {

// Takes each record line, without its line end.
class LineSink {
 public:
  virtual void line(std::string_view record) = 0;

 protected:
  ~LineSink() = default;
};

// Writes `bytes` as records starting at absolute address `start`: data
// records of up to 16 bytes, an extended address record before the first
// data record and wherever the 64 KB page of a record's first byte changes,
// then the end-of-file record. A record is never split at a page boundary.
void writeHexRecords(std::span<const std::int32_t> bytes, std::uint32_t start, AddressForm form, LineSink& out);

// The same, fed one piece of the range at a time: the records are those of
// one writeHexRecords over the pieces joined, provided every piece but the
// last holds a multiple of 16 bytes.
class HexRecordWriter {
 public:
  HexRecordWriter(std::uint32_t start, AddressForm form, LineSink& out);
  // The next bytes of the range.
  void write(std::span<const std::int32_t> bytes);
  // The end-of-file record.
  void finish();

 private:
  std::uint32_t next_;
  AddressForm form_;
  LineSink& out_;
  std::string line_;
  bool announced_ = false;
  std::uint32_t announcedPage_ = 0;
};

// Segment records reach the first megabyte only: page values of 16 and above
// would need a fifth digit. True when bytes first to last (absolute) fit.
bool fitsAddressForm(AddressForm form, std::uint32_t first, std::uint32_t last);

}  // namespace kv::image
