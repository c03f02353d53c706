// Any bytes as an Intel HEX file: each line through the record parser, then
// the whole text through the load loop. Nothing may be read past a line, and
// nothing put outside the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/hex_reader.h"
#include "image/hex_record.h"

namespace {

using namespace kv::image;

class CheckedSink final : public ByteSink {
 public:
  explicit CheckedSink(HexWindow window) : window_(window) {}
  void put(std::uint32_t offset, std::int32_t) override {
    if (offset >= window_.size) std::abort();
    any = true;
    lowest = offset < lowest ? offset : lowest;
    highest = offset > highest ? offset : highest;
  }
  bool any = false;
  std::uint32_t lowest = 0xFFFFFFFF;
  std::uint32_t highest = 0;

 private:
  HexWindow window_;
};

void parseLines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    const HexRecord record = parseHexRecord(line);
    if (record.status == kv::PASS && !record.data.empty()) {
      if (record.data.data() < line.data() + 9 ||
          record.data.data() + record.data.size() > line.data() + line.size() - 2) {
        std::abort();
      }
      for (std::size_t k = 0; k < record.data.size() / 2; ++k) (void)recordByte(record.data, k);
    }
    // The one-pass decoding of plain lines reads every line as the field rules do.
    const HexRecord fields = detail::parseHexRecordByFields(line);
    if (record.status != fields.status || record.type != fields.type || record.count != fields.count ||
        record.address != fields.address || record.value != fields.value || record.data != fields.data) {
      std::abort();
    }
    for (std::size_t k = 0; k < record.bytes().size(); ++k) {
      if (record.bytes()[k] != recordByte(record.data, k)) std::abort();
    }
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
}

void load(std::string_view text, HexWindow window) {
  HexLineReader lines(text);
  CheckedSink sink(window);
  const HexLoad result = loadHexRecords(lines, window, sink);
  // A completed load reports a range that holds every byte it put.
  if (result.status == kv::PASS && sink.any &&
      (result.lowest < window.base || result.lowest - window.base > sink.lowest ||
       result.highest - window.base < sink.highest)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parseLines(text);
  load(text, {0, 0x20000});
  load(text, {0x08000000, 0x10000});
  load(text, {0xFFFFFF00, 0x200});  // a window whose end wraps
  return 0;
}
