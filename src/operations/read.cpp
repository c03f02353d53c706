// Reading and verifying in blocks, one block worker each (the blocks of an
// operation on one thread), and the blank check.
#include <algorithm>
#include <array>
#include <string>

#include "frame/failure.h"
#include "frame/log.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/image_files.h"
#include "operations/operations.h"
#include "operations/pages.h"
#include "operations/range_gate.h"
#include "platform/thread.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr unsigned kReadSettleMs = 200;

// The bytes a read block asks for, by the hardware that carries them: the
// hardware whose frames hold fewer bytes than a block reads in blocks of a
// frame.
struct ReadBlockRule {
  std::int32_t hardwareCode;
  std::uint32_t blockSize;
};
constexpr std::uint32_t kReadBlockSize = 1024;
constexpr std::array kReadBlockRules = {
    ReadBlockRule{3, 8},  // the serial-to-CAN adapter carries 8 bytes a frame
};

std::uint32_t readBlockSize(std::int32_t hardwareCode) {
  const auto rule = std::ranges::find(kReadBlockRules, hardwareCode, &ReadBlockRule::hardwareCode);
  return rule != kReadBlockRules.end() ? rule->blockSize : kReadBlockSize;
}

int blockReader(const Context& ctx, JNIEnv* env, std::uint32_t low, std::uint32_t high, bool verify) {
  if (!mayWorkOn(ctx, env, low, high)) return 0;
  // A late block of an earlier call still owns the line: wait for it, or fail
  // before anything changes.
  requireNoLateWorker(ctx.report);
  ctx.progress.percent(0.0);
  const host::Device device = ctx.device(env);
  device.setNativeBufferIntArray();
  if (high >= low) ctx.image.fetch(env, low, std::size_t{high} - low + 1);
  ctx.progress.highestAddress(low);
  const std::uint32_t blockSize = readBlockSize(ctx.hardwareCode);
  ctx.report.setError(READING_ERROR);
  Cprotocol* engine = &ctx.requireEngine();
  const std::uint32_t first = (low >> 16) & 0xFFU;
  const std::uint32_t last = (high >> 16) & 0xFFU;
  std::uint64_t done = 0;
  // One thread for every block, attached to the host's VM once.
  BlockRunner runner([java = &ctx.java](const std::function<void()>& serve) {
    const host::AttachedThread attached(*java);
    serve();
  });
  for (std::uint32_t page = first; page <= last; ++page) {
    const std::uint32_t base = page << 16;
    const auto offset = static_cast<std::int32_t>(base);
    // Another page's bytes must not pass for this one's.
    if (!engine->selectPage(static_cast<std::int32_t>(page))) return 0;
    const Window window = pageWindow(low, high, page, first, last);
    for (const Block& block : readBlocks(window, blockSize)) {
      // Everything the worker needs is its own copy or lives as long as the
      // session: it may outlive this call.
      const auto outcome =
          runner.run([engine, buffer = &ctx.image, memory = HostMemoryIndex(ctx.java),
                      bootloaderSize = ctx.bootloaderSize, offset, from = block.from, to = block.to, verify] {
            engine->readMemory(Image{*buffer, memory, bootloaderSize}, offset, from, to, verify);
          });
      if (outcome != BlockOutcome::done) return 0;
      ctx.progress.highestAddress(base + block.from + blockSize - 1);
      done += block.done;
      ctx.progress.percent(progressPercent(done, low, high));
      if (ctx.progress.takeStopRequest()) break;
    }
    ctx.progress.highestAddress(base + window.high);
  }
  if (!verify) {
    // One setBufferData a byte, or runs to the host's bulk store when it offers one.
    image::DeviceBytes bytes(device);
    try {
      for (std::uint64_t a = low; a <= high; ++a) {
        bytes.put(static_cast<std::uint32_t>(a), ctx.image.at(static_cast<std::size_t>(a)));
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

}  // namespace

int readDevice(const Context& ctx, std::uint32_t low, std::uint32_t high) {
  ctx.report.logBanner(rangeBannerText("ispReadDevice", low, high));
  JNIEnv* env = ctx.java.callJava();
  return env != nullptr ? blockReader(ctx, env, low, high, false) : 0;
}

int verifyDevice(const Context& ctx, std::uint32_t low, std::uint32_t high) {
  ctx.report.logBanner(rangeBannerText("ispVerifyDevice", low, high));
  JNIEnv* env = ctx.java.callJava();
  return env != nullptr ? blockReader(ctx, env, low, high, true) : 0;
}

int readAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* path,
                  std::int32_t segmentMode) {
  const std::string file = path != nullptr ? path : "";
  ctx.report.logBanner(bannerText(
      "ispReadAddrRange", {hexArg(low), hexArg(high), file, hexArg(static_cast<std::uint32_t>(segmentMode))}, ""));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr || blockReader(ctx, env, low, high, false) != 1) return 0;
  // An empty path leaves the data in the image only.
  if (file.empty()) return 0;
  // A file that could not be written is not reported as saved: the data stay
  // in the image and the writer's code (22, 2, ...) in the register.
  return failureAsResult(
      0, [&] { return image::writeHexFile(ctx.files(), low, high, file.c_str(), segmentMode) == 1 ? 1 : 0; });
}

int blankCheckAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high) {
  ctx.report.logBanner(rangeBannerText("ispBlankCheckAddrRange", low, high));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  if (!mayWorkOn(ctx, env, low, high)) return 0;
  const std::int32_t memory = ctx.device(env).currentBufferIdx();
  Cprotocol& engine = ctx.requireEngine();
  // The blank check keeps every bit of the page number.
  const std::uint32_t first = low >> 16;
  const std::uint32_t last = high >> 16;
  for (std::uint32_t page = first; page <= last; ++page) {
    Window window = pageWindow(low, high, page, first, last);
    if (!engine.selectPage(static_cast<std::int32_t>(page))) return 0;
    // The boot loader's own area is never blank-checked.
    if (page == 0 && memory == 0 && window.low < ctx.bootloaderSize) window.low = ctx.bootloaderSize;
    // A boot loader larger than the range leaves nothing to check here.
    if (window.low > window.high) continue;
    if (!engine.blankCheckDevice(memory, static_cast<std::int32_t>(page), window.low, window.high)) return 0;
  }
  return 1;
}

int blankCheckMemory(const Context& ctx) {
  ctx.report.logBanner(bannerText("ispBlankCheckMemory"));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const std::int32_t size = ctx.device(env).bufferSize();
  // An empty buffer would otherwise wrap round to the whole address space.
  if (size <= 0) ctx.report.raise(ADDRESS_OUT_OF_RANGE);
  return blankCheckAddrRange(ctx, 0, static_cast<std::uint32_t>(size) - 1);
}

}  // namespace kv::ops
