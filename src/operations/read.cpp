// Reading and verifying in blocks, one block worker each, and the blank check.
#include <string>

#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/image_files.h"
#include "operations/operations.h"
#include "operations/pages.h"
#include "platform/thread.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint32_t kReadBlockSize = 1024;
// The serial-to-CAN adapter carries 8 bytes a frame.
constexpr std::uint32_t kAdapterReadBlockSize = 8;
constexpr std::int32_t kAdapterHardwareCode = 3;
constexpr unsigned kReadSettleMs = 200;

int blockReader(JNIEnv* env, std::uint32_t low, std::uint32_t high, bool verify) {
  auto& s = session();
  // A late block of an earlier call still owns the line: wait for it, or fail
  // before anything changes.
  requireNoLateWorker();
  s.taskCompletionPercent = 0.0;
  const host::Device device = host::Drev(env).device();
  device.setNativeBufferIntArray();
  if (high >= low) s.nativeBuffer.fetch(env, low, std::size_t{high} - low + 1);
  s.currHiAddr = low;
  const std::uint32_t blockSize = s.hardwareCode == kAdapterHardwareCode ? kAdapterReadBlockSize : kReadBlockSize;
  setError(READING_ERROR);
  Cprotocol* engine = &requireProtocol();
  const std::uint32_t first = (low >> 16) & 0xFFU;
  const std::uint32_t last = (high >> 16) & 0xFFU;
  std::uint64_t done = 0;
  for (std::uint32_t page = first; page <= last; ++page) {
    const std::uint32_t base = page << 16;
    const auto offset = static_cast<std::int32_t>(base);
    engine->selectPage(static_cast<std::int32_t>(page));
    const Window window = pageWindow(low, high, page, first, last);
    for (const Block& block : readBlocks(window, blockSize)) {
      // Everything the worker needs is its own copy: it may outlive this call.
      const auto outcome = runBlockWorker(
          [engine, offset, from = block.from, to = block.to, verify] { engine->readMemory(offset, from, to, verify); });
      if (outcome != BlockOutcome::done) return 0;
      s.currHiAddr = base + block.from + blockSize - 1;
      done += block.done;
      s.taskCompletionPercent = progressPercent(done, low, high);
      if (takeStopRequest()) break;
    }
    s.currHiAddr = base + window.high;
  }
  if (!verify) {
    // One setBufferData a byte, or runs to the host's bulk store when it offers one.
    image::DeviceBytes bytes(device);
    try {
      for (std::uint64_t a = low; a <= high; ++a) {
        bytes.put(static_cast<std::uint32_t>(a), s.nativeBuffer.at(static_cast<std::size_t>(a)));
      }
    } catch (...) {
      bytes.flush();  // what came before the failing offset, as one call a byte stores it
      throw;
    }
    bytes.flush();
  }
  platform::sleepMs(kReadSettleMs);
  return 1;
}

// The thread's environment, or nullptr without a virtual machine.
JNIEnv* javaEnv() { return session().javaVm != nullptr ? callJava() : nullptr; }

}  // namespace

int readDevice(std::uint32_t low, std::uint32_t high) {
  logBanner(rangeBannerText("ispReadDevice", low, high));
  JNIEnv* env = javaEnv();
  return env != nullptr ? blockReader(env, low, high, false) : 0;
}

int verifyDevice(std::uint32_t low, std::uint32_t high) {
  logBanner(rangeBannerText("ispVerifyDevice", low, high));
  JNIEnv* env = javaEnv();
  return env != nullptr ? blockReader(env, low, high, true) : 0;
}

int readAddrRange(std::uint32_t low, std::uint32_t high, const char* path, std::int32_t segmentMode) {
  const std::string file = path != nullptr ? path : "";
  logBanner(bannerText("ispReadAddrRange",
                       {hexArg(low), hexArg(high), file, hexArg(static_cast<std::uint32_t>(segmentMode))}, ""));
  JNIEnv* env = javaEnv();
  if (env == nullptr || blockReader(env, low, high, false) != 1) return 0;
  // An empty path leaves the data in the image only.
  if (file.empty()) return 0;
  // A file that could not be written is not reported as saved: the data stay
  // in the image and the writer's code (22, 2, ...) in the register.
  try {
    return image::writeHexFile(low, high, file.c_str(), segmentMode) == 1 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int blankCheckAddrRange(std::uint32_t low, std::uint32_t high) {
  logBanner(rangeBannerText("ispBlankCheckAddrRange", low, high));
  JNIEnv* env = javaEnv();
  if (env == nullptr) return 0;
  auto& s = session();
  const std::int32_t memory = host::Drev(env).device().currentBufferIdx();
  Cprotocol& engine = requireProtocol();
  // The blank check keeps every bit of the page number.
  const std::uint32_t first = low >> 16;
  const std::uint32_t last = high >> 16;
  for (std::uint32_t page = first; page <= last; ++page) {
    Window window = pageWindow(low, high, page, first, last);
    engine.selectPage(static_cast<std::int32_t>(page));
    // The boot loader's own area is never blank-checked.
    if (page == 0 && memory == 0 && window.low < s.bootloaderSize) window.low = s.bootloaderSize;
    // A boot loader larger than the range leaves nothing to check here.
    if (window.low > window.high) continue;
    if (!engine.blankCheckDevice(memory, static_cast<std::int32_t>(page), window.low, window.high)) return 0;
  }
  return 1;
}

int blankCheckMemory() {
  logBanner(bannerText("ispBlankCheckMemory"));
  JNIEnv* env = javaEnv();
  if (env == nullptr) return 0;
  const std::int32_t size = host::Drev(env).device().bufferSize();
  // An empty buffer would otherwise wrap round to the whole address space.
  if (size <= 0) raise(ADDRESS_OUT_OF_RANGE);
  return blankCheckAddrRange(0, static_cast<std::uint32_t>(size) - 1);
}

}  // namespace kv::ops
