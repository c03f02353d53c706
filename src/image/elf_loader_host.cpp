// The ELF loader's Java edge: libelf gives the segments, the host's Device
// the window and the range; the walk itself is elf_loader.
#include <cstdio>
#include <string>

#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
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

class DeviceImage final : public ElfImage {
 public:
  explicit DeviceImage(const host::Device& device) : device_(device), bytes_(device) {}

  void segmentStarted(std::size_t index) override {
    if (debugMode()) logText("ELF segment " + decimalArg(static_cast<long long>(index)) + "\n");
  }
  ImageWindow window() override {
    ImageWindow window;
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
    device_.setBufferAddrMin(static_cast<std::int32_t>(range.min));
    device_.setBufferAddrMax(static_cast<std::int32_t>(range.max));
  }

 private:
  const host::Device& device_;
  DeviceBytes bytes_;
};

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int parseElfFile(const char* path) {
  if (path == nullptr) path = "";
  logBanner("ispParseElfFile");
  if (!ElfFile::createReader()) {
    say("Can't create ELF reader\n");
    return 0;
  }
  std::string why;
  const std::optional<ElfFile> file = ElfFile::load(path, &why);
  if (!file) {
    say(std::string("Can't open input file \"") + path + "\"\n");
    setError(CANNOT_OPEN_FILE, std::string(path) + ": " + why);
    return 0;
  }
  if (file->segments().empty()) {
    setError(CANNOT_OPEN_FILE, std::string(path) + ": no program headers, nothing to load");
    return 0;
  }
  session().taskCompletionPercent = 0.0;
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  const host::Device device = host::Drev(env).device();
  DeviceImage image(device);
  const std::uint32_t copiedBefore = copiedSegments;
  walkElfSegments(file->segments(), image, copiedSegments);
  // An image with nothing in it would be programmed as if it were the file.
  if (copiedSegments == copiedBefore) {
    const ImageWindow window = image.window();
    raise(ADDRESS_OUT_OF_RANGE, std::string(path) + ": no segment lies inside the buffer, 0x" + hexN(window.base, 8) +
                                    " to 0x" + hexN(window.base + window.size - 1, 8));
  }
  return 1;
}

}  // namespace kv::image
