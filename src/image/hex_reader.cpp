#include "image/hex_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kv::image {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// Each character upper-cased; a carriage return and a zero byte, where a
// line is cut, become 0.
constexpr std::array<char, 256> kFolded = [] {
  std::array<char, 256> folded{};
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<char>(i);
    folded[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  folded['\r'] = '\0';
  return folded;
}();

}  // namespace

HexLineReader::HexLineReader(std::string_view text) : pending_(text) {}

HexLineReader::HexLineReader(int fd) : fd_(fd), chunk_(kChunkSize) {}

bool HexLineReader::refill() {
  if (fd_ < 0 || failed_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
    if (got > 0) {
      pending_ = {chunk_.data(), static_cast<std::size_t>(got)};
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) {
      failed_ = true;
      return false;
    }
  }
}

HexLineReader::Next HexLineReader::next() {
  std::size_t total = std::exchange(carryLength_, 0);
  std::copy_n(carry_.data(), total, line_.data());
  bool feed = std::exchange(carryFeed_, false);
  bool any = total > 0 || feed;
  while (!feed && total < line_.size()) {
    if (pending_.empty() && !refill()) {
      if (failed_) return Next::readError;
      if (!any) return Next::end;
      break;
    }
    any = true;
    const std::string_view part = pending_.substr(0, line_.size() - total);
    const std::size_t at = part.find('\n');
    feed = at != std::string_view::npos;
    const std::size_t take = feed ? at : part.size();
    std::copy_n(part.data(), take, line_.data() + total);
    total += take;
    pending_.remove_prefix(feed ? take + 1 : take);
  }
  if (feed && total > 0 && line_[total - 1] == '\r') --total;
  if (total > kMaxRecordLine) {
    // The rest of an over-long line is read as the next line, so a text
    // without line feeds is never read through.
    carryLength_ = total - kMaxRecordLine;
    std::copy_n(line_.data() + kMaxRecordLine, carryLength_, carry_.data());
    carryFeed_ = feed;
    total = kMaxRecordLine;
  }
  std::size_t length = 0;
  for (; length < total; ++length) {
    const char folded = kFolded[static_cast<unsigned char>(line_[length])];
    if (folded == '\0') break;
    line_[length] = folded;
  }
  length_ = length;
  return Next::line;
}

namespace {

HexLoad loadRecords(HexLineReader& lines, HexWindow window, ByteSink& sink) {
  HexLoad load;
  const std::uint32_t windowEnd = window.base + window.size;
  const auto inWindow = [&](std::uint32_t address) { return address >= window.base && address < windowEnd; };
  std::uint32_t addressOffset = 0;
  for (;;) {
    ++load.lines;
    const HexLineReader::Next got = lines.next();
    // A missing end-of-file record shows as the empty text after the end.
    const HexRecord record = parseHexRecord(got == HexLineReader::Next::line ? lines.line() : std::string_view());
    if (record.status != PASS) {
      load.status = record.status;
      load.textEnded = got != HexLineReader::Next::line;
      return load;
    }
    switch (record.type) {
      case kDataRecord: {
        load.codeSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(load.codeSize) +
                                                  static_cast<std::uint32_t>(record.count));
        // A record of no bytes writes nothing and leaves the range alone.
        if (record.count <= 0) break;
        const auto n = static_cast<std::uint32_t>(record.count);
        const std::uint32_t address = record.address + addressOffset;
        const std::uint32_t last = address + n - 1;
        if (last > load.highest) {
          load.highest = last;
          if (load.highest >= windowEnd) {
            load.status = ADDRESS_OUT_OF_RANGE;
            load.outsideAddress = last;
            return load;
          }
        }
        load.lowest = std::min(load.lowest, address);
        if (record.plain) {
          // The bytes up to the first one outside the window, as the loop below puts them.
          std::uint32_t inside = 0;
          while (inside < n && inWindow(address + inside)) ++inside;
          sink.putRun(address - window.base, record.bytes().first(inside));
          if (inside < n) {
            load.status = ADDRESS_OUT_OF_RANGE;
            load.outsideAddress = address + inside;
            return load;
          }
          break;
        }
        for (std::uint32_t k = 0; k < n; ++k) {
          if (!inWindow(address + k)) {
            load.status = ADDRESS_OUT_OF_RANGE;
            load.outsideAddress = address + k;
            return load;
          }
          sink.put(address + k - window.base, recordByte(record.data, k));
        }
        break;
      }
      case kEndOfFileRecord:
        return load;
      case kExtendedSegmentRecord:
        addressOffset = record.value * 16U;
        break;
      case kExtendedLinearRecord:
        addressOffset = record.value * 65536U;
        break;
      default:
        break;  // types 3, 5 and unknown ones: skipped
    }
  }
}

}  // namespace

HexLoad loadHexRecords(HexLineReader& lines, HexWindow window, ByteSink& sink) {
  HexLoad load = loadRecords(lines, window, sink);
  // What the sink still holds reaches the host before the end or the failure
  // is reported.
  sink.flush();
  return load;
}

}  // namespace kv::image
