// The Intel HEX writer's Java edge: the bytes come straight from the native
// buffer, the records go to a file that replaces the target only when whole.
#include <string>

#include "frame/entry.h"
#include "frame/hex_text.h"
#include "frame/log.h"
#include "host/drev.h"
#include "image/hex_writer.h"
#include "image/image_files.h"
#include "image/replacing_file.h"

namespace kv::image {

namespace {

// Each record to the file with CR LF; with debug mode on, also to the log
// text with a line feed.
class FileLines final : public LineSink {
 public:
  FileLines(ReplacingFile& file, std::string* log) : file_(file), log_(log) {}
  void line(std::string_view record) override {
    file_.write(record);
    file_.write("\r\n");
    if (log_ != nullptr) log_->append(record).append("\n");
  }

 private:
  ReplacingFile& file_;
  std::string* log_;
};

}  // namespace

int writeHexFile(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* path, int segmentMode) {
  const bool debug = ctx.report.debugMode();
  std::string log;
  if (debug) log.append("\n").append(rangeBannerText("ispWriteHexFile", low, high)).append("\n");
  if (!ctx.java.hasVm()) return 0;
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;

  const host::Device device = ctx.java.drev(env).device();
  device.setNativeBufferIntArray();
  // Nothing is written for a range that is upside down or outside the buffer.
  if (high < low) {
    ctx.report.raise(ADDRESS_OUT_OF_RANGE,
                     "offset 0x" + hexN(high, 8) + " to write up to lies below the first, 0x" + hexN(low, 8));
  }
  const std::size_t count = static_cast<std::size_t>(high) - low + 1;
  ctx.image.requireRange(low, count);
  const std::uint32_t base = device.base32();
  const AddressForm form = segmentMode == 0 ? AddressForm::linear : AddressForm::segment;
  if (!fitsAddressForm(form, low + base, high + base)) {
    ctx.report.raise(ADDRESS_OUT_OF_RANGE, "address 0x" + hexN(high + base, 8) +
                                               " lies past the first megabyte, which " +
                                               "extended segment address records cannot reach");
  }

  const std::string target = path != nullptr ? path : "";
  ReplacingFile file(target);
  if (!file.isOpen()) ctx.report.raise(CANNOT_OPEN_FILE, systemReason(target, file.error()));
  FileLines lines(file, debug ? &log : nullptr);
  // A piece at a time: a large buffer is never copied whole.
  HexRecordWriter writer(low + base, form, lines);
  ctx.image.readPieces(low, count, [&](std::span<const std::int32_t> piece) { writer.write(piece); });
  writer.finish();
  if (!file.commit()) ctx.report.raise(CANNOT_OPEN_FILE, systemReason(target, file.error()));
  // The log's own failure (a host's dataLog throwing) is no failure of the file.
  guardEntry([&] { ctx.report.log(log); });
  return 1;
}

}  // namespace kv::image
