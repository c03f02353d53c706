#include "image/hex_writer.h"

#include <algorithm>
#include <string>

namespace kv::image {

namespace {
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint32_t kSegmentFormLimit = 0x100000;
}  // namespace

void writeHexRecords(std::span<const std::int32_t> bytes, std::uint32_t start, AddressForm form, LineSink& out) {
  std::string line;
  line.reserve(2 * kRecordBytes + 16);
  bool announced = false;
  std::uint32_t announcedPage = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::uint32_t address = start + static_cast<std::uint32_t>(done);
    const std::uint32_t page = address >> 16;
    if (!announced || page != announcedPage) {
      line.clear();
      appendExtendedAddressRecord(line, form, page);
      out.line(line);
      announced = true;
      announcedPage = page;
    }
    const std::size_t n = std::min(kRecordBytes, bytes.size() - done);
    line.clear();
    appendDataRecord(line, static_cast<std::uint16_t>(address & 0xFFFFU), bytes.subspan(done, n));
    out.line(line);
    done += n;
  }
  out.line(kEndOfFileLine);
}

bool fitsAddressForm(AddressForm form, std::uint32_t first, std::uint32_t last) {
  if (form == AddressForm::linear) return true;
  return first <= last && last < kSegmentFormLimit;
}

}  // namespace kv::image
