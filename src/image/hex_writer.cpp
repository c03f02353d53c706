/*
 * Cuts a run of bytes into records of at most 16 and hands each finished line to the sink. The
 * next address and the announced page carry over between write calls, so pieces must arrive in
 * address order, with finish called once after the last.
 */
#include "image/hex_writer.h"

#include <algorithm>
#include <string>

namespace kv::image {

namespace {
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint32_t kSegmentFormLimit = 0x100000;
}  // namespace

HexRecordWriter::HexRecordWriter(std::uint32_t start, AddressForm form, LineSink& out)
    : next_(start), form_(form), out_(out) {
  line_.reserve(2 * kRecordBytes + 16);
}

void HexRecordWriter::write(std::span<const std::int32_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const std::uint32_t address = next_;
    const std::uint32_t page = address >> 16;
    // announcedPage_ starts at 0, a real page, so the flag is what makes a range starting in page
    // 0 announce itself.
    if (!announced_ || page != announcedPage_) {
      line_.clear();
      appendExtendedAddressRecord(line_, form_, page);
      out_.line(line_);
      announced_ = true;
      announcedPage_ = page;
    }
    const std::size_t n = std::min(kRecordBytes, bytes.size() - done);
    line_.clear();
    appendDataRecord(line_, static_cast<std::uint16_t>(address & 0xFFFFU), bytes.subspan(done, n));
    out_.line(line_);
    done += n;
    next_ += static_cast<std::uint32_t>(n);
  }
}

void HexRecordWriter::finish() { out_.line(kEndOfFileLine); }

void writeHexRecords(std::span<const std::int32_t> bytes, std::uint32_t start, AddressForm form, LineSink& out) {
  HexRecordWriter writer(start, form, out);
  writer.write(bytes);
  writer.finish();
}

bool fitsAddressForm(AddressForm form, std::uint32_t first, std::uint32_t last) {
  if (form == AddressForm::linear) return true;
  // A first above last is refused too: that is how a range looks when adding the base wrapped its
  // end past 32 bits.
  return first <= last && last < kSegmentFormLimit;
}

}  // namespace kv::image
