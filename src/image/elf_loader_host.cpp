// The ELF loader's Java edge: libelf gives the segments, the host's Device
// the window and the range; the walk itself is elf_loader.
#include <string>

#include "frame/hex_text.h"
#include "frame/log.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/elf_file.h"
#include "image/elf_loader.h"
#include "image/image_files.h"

namespace kv::image {

namespace {

// Segments copied since the library was loaded; never reset. Only the
// first-range rule of the walk reads it.
std::uint32_t copiedSegments = 0;

// Joins the segment walk to one Device: window and range are asked of the host, while bytes go
// through a DeviceBytes sink that may hold them until flush. The report and the device are kept by
// reference, so both must outlive this object.
class DeviceImage final : public ElfImage {
 public:
  DeviceImage(const Report& report, const host::Device& device) : report_(report), device_(device), bytes_(device) {}

  void segmentStarted(std::size_t index) override {
    if (report_.debugMode()) report_.log("ELF segment " + decimalArg(static_cast<long long>(index)) + "\n");
  }
  ImageWindow window() override {
    ImageWindow window;
    // The index is fetched first because the size is asked for that same buffer.
    window.memory = device_.currentBufferIdx();
    window.base = device_.base32();
    window.size = static_cast<std::uint32_t>(device_.bufferSize(window.memory));
    return window;
  }
  void put(std::uint32_t offset, std::int32_t value) override { bytes_.put(offset, value); }
  void putRun(std::uint32_t offset, std::span<const std::uint8_t> bytes) override { bytes_.putRun(offset, bytes); }
  void flush() override { bytes_.flush(); }
  ImageRange range(std::int32_t memory) override {
    return {static_cast<std::uint32_t>(device_.bufferAddrMin(memory)),
            static_cast<std::uint32_t>(device_.bufferAddrMax(memory))};
  }
  void setRange(ImageRange range) override {
    // Offsets cross to the host as signed 32-bit values with their bits unchanged: 0x80000000 goes
    // out as a negative number, and the casts in range turn such a number back.
    device_.setBufferAddrMin(static_cast<std::int32_t>(range.min));
    device_.setBufferAddrMax(static_cast<std::int32_t>(range.max));
  }

 private:
  const Report& report_;
  const host::Device& device_;
  DeviceBytes bytes_;
};

}  // namespace

int parseElfFile(const Context& ctx, const char* path) {
  // The messages below build a std::string from the path, which is undefined for a null pointer.
  if (path == nullptr) path = "";
  ctx.report.logBanner("ispParseElfFile");
  if (!ElfFile::createReader()) {
    ctx.report.console("Can't create ELF reader\n");
    return 0;
  }
  std::string why;
  const std::optional<ElfFile> file = ElfFile::load(path, &why);
  if (!file) {
    ctx.report.console(std::string("Can't open input file \"") + path + "\"\n");
    ctx.report.setError(CANNOT_OPEN_FILE, std::string(path) + ": " + why);
    return 0;
  }
  // ElfFile::load accepts a file without program headers, so that case is turned down here, before
  // the Device is fetched.
  if (file->segments().empty()) {
    ctx.report.setError(CANNOT_OPEN_FILE, std::string(path) + ": no program headers, nothing to load");
    return 0;
  }
  ctx.progress.percent(0.0);
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.java.drev(env).device();
  DeviceImage image(ctx.report, device);
  // The counter runs on across calls, so only its change tells about this file: 5 before and 5
  // after means nothing was copied, 5 and 7 means two segments were.
  const std::uint32_t copiedBefore = copiedSegments;
  walkElfSegments(file->segments(), image, copiedSegments);
  // An image with nothing in it would be programmed as if it were the file.
  if (copiedSegments == copiedBefore) {
    // The upper address shown is inclusive: base 0x08000000 with size 0x10000 reads as 0x08000000
    // to 0x0800FFFF.
    const ImageWindow window = image.window();
    ctx.report.raise(ADDRESS_OUT_OF_RANGE, std::string(path) + ": no segment lies inside the buffer, 0x" +
                                               hexN(window.base, 8) + " to 0x" +
                                               hexN(window.base + window.size - 1, 8));
  }
  return 1;
}

}  // namespace kv::image
