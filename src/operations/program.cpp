// Programming an address range from the image, on the programming worker.
#include <algorithm>
#include <array>
#include <string>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "frame/log.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "operations/pages.h"
#include "operations/range_gate.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kBootStatusTimeoutMs = 2000;
constexpr std::uint16_t kCommandTimeoutMs = 1000;
constexpr std::uint8_t kConfigurationReplyLength = 3;
// The devices whose configuration byte programming the flash sets afterwards.
constexpr std::array<std::string_view, 1> kConfigurationByteDevices = {"ZR4410PK"};

bool setsConfigurationByte(std::string_view device) {
  return std::ranges::find(kConfigurationByteDevices, device) != kConfigurationByteDevices.end();
}

// The boot status after the flash is written. The closing steps of the flash
// never fail a programming that wrote it: a table without "prog_bsb" leaves
// 14 and programming still succeeds.
void programBootStatus(const Context& ctx) {
  (void)failureAsResult(false, [&] {
    Command bsb = ctx.commands.fetch("prog_bsb");
    bsb.text += "00";
    bsb.text += recordChecksum(std::string_view(bsb.text).substr(1));
    execEntry(ctx, bsb, kBootStatusTimeoutMs, false);
    ctx.requireEngine().selectMemoryPage(0, 0);
    return true;
  });
}

void programConfigurationByte(const Context& ctx, const host::Device& device) {
  (void)failureAsResult(false, [&] {
    const auto name = device.name();
    if (!name) {
      ctx.report.setError(COMMAND_NOT_FOUND);
      return false;
    }
    if (!setsConfigurationByte(*name)) return true;
    selectMemoryFor(ctx, "read_fcb");
    execEntry(ctx, ctx.commands.fetch("read_fcb"), kCommandTimeoutMs, true);
    // A byte built from a value that was never read could set bits nobody
    // asked for: nothing is written then.
    const auto record = configurationByteRecord(ctx.requireEngine().lastResult());
    if (!record) {
      ctx.report.setError(WRONG_TARGET_REPLY);
      return false;
    }
    ctx.requireEngine().execCmd(*record, kConfigurationReplyLength, kCommandTimeoutMs, false, true);
    return true;
  });
}

int programBody(const Context& ctx, std::uint32_t low, std::uint32_t high) {
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.device(env);
  const HostMemoryIndex memoryIndex(ctx.java);
  const Image image{ctx.image, memoryIndex, ctx.bootloaderSize};
  std::int32_t memory = 0;
  try {
    device.setNativeBufferIntArray();
    if (high >= low) ctx.image.fetch(env, low, std::size_t{high} - low + 1);
    ctx.progress.highestAddress(low);
    const std::uint64_t blockSize = programBlockSize(ctx);
    memory = device.currentBufferIdx();
    Cprotocol& engine = ctx.requireEngine();
    // Programming keeps 8 bits of the page number.
    const std::uint32_t first = (low >> 16) & 0xFFU;
    const std::uint32_t last = (high >> 16) & 0xFFU;
    std::uint64_t done = 0;
    std::optional<std::uint32_t> reached;
    bool stopped = false;
    for (std::uint32_t page = first; page <= last && !stopped; ++page) {
      const std::uint32_t base = page << 16;
      const auto offset = static_cast<std::int32_t>(base);
      // A page the target did not select would be written over another one.
      if (!engine.selectPage(static_cast<std::int32_t>(page))) return 0;
      const Window window = pageWindow(low, high, page, first, last);
      engine.programStart(memoryIndex, window.low, window.high);
      reached = base + window.high;
      for (const Block& block : programBlocks(window, blockSize)) {
        if (block.middle) ctx.progress.highestAddress(base + block.from - 1);
        engine.programData(image, offset, block.from, block.to);
        done += block.done;
        ctx.progress.percent(progressPercent(done, low, high));
        if (block.middle && ctx.progress.takeStopRequest()) {
          // What a stop leaves is the last byte written, not the page's end.
          reached = base + block.to;
          stopped = true;
          break;
        }
      }
    }
    if (reached) ctx.progress.highestAddress(*reached);
    ctx.progress.dropStopRequest();
  } catch (...) {
    return 0;
  }
  if (memory == 0) {
    programBootStatus(ctx);
    programConfigurationByte(ctx, device);
  }
  return 1;
}

}  // namespace

int programAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, std::int32_t /*spare*/) {
  ctx.report.logBanner(rangeBannerText("ispProgramAddrRange", low, high));
  if (!ctx.java.hasVm()) return 0;
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  if (!mayWorkOn(ctx, env, low, high)) return 0;
  if (ctx.device(env).currentBufferIdx() == 0 && low < ctx.bootloaderSize) {
    ctx.report.console("\rWARNING: The user program and the bootloader overlap!\n");
    ctx.report.console("Programming memory");
  }
  ctx.progress.percent(0.0);
  // The worker runs while this call waits: the context outlives it.
  return runWorker([&ctx, low, high] {
           const host::AttachedThread attached(ctx.java);
           return programBody(ctx, low, high);
         })
      .value_or(0);
}

int programDevice(const Context& ctx) {
  ctx.report.logBanner(bannerText("ispProgramDevice"));
  if (!ctx.java.hasVm()) return 0;
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.device(env);
  return programAddrRange(ctx, static_cast<std::uint32_t>(device.bufferAddrMin()),
                          static_cast<std::uint32_t>(device.bufferAddrMax()), 0);
}

int taskCompletionPercent(double percent) {
  // Never a NaN or an infinity converted to an int.
  if (!(percent > 0.0)) return 0;
  if (percent >= 100.0) return 100;
  return static_cast<int>(percent);
}

}  // namespace kv::ops
