// Programming an address range from the image, on the programming worker.
#include <cstdio>
#include <string>

#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "operations/pages.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kBootStatusTimeoutMs = 2000;
constexpr std::uint16_t kCommandTimeoutMs = 1000;
constexpr std::uint8_t kConfigurationReplyLength = 3;
// The one device whose configuration byte programming sets afterwards.
constexpr std::string_view kConfigurationByteDevice = "ZR4410PK";

// The boot status after the flash is written. A table without "prog_bsb"
// leaves 14 and programming still succeeds.
void programBootStatus() {
  try {
    Entry bsb = fetchEntry("prog_bsb");
    bsb.text += "00";
    bsb.text += recordChecksum(std::string_view(bsb.text).substr(1));
    execEntry(bsb, kBootStatusTimeoutMs, false);
    requireProtocol().selectMemoryPage(0, 0);
  } catch (...) {
  }
}

void programConfigurationByte(const host::Device& device) {
  try {
    const auto name = device.name();
    if (!name) {
      setError(COMMAND_NOT_FOUND);
      return;
    }
    if (*name != kConfigurationByteDevice) return;
    selectMemoryFor("read_fcb");
    execEntry(fetchEntry("read_fcb"), kCommandTimeoutMs, true);
    // A byte built from a value that was never read could set bits nobody
    // asked for: nothing is written then.
    const auto record = configurationByteRecord(requireProtocol().lastResult());
    if (!record) {
      setError(WRONG_TARGET_REPLY);
      return;
    }
    requireProtocol().execCmd(*record, kConfigurationReplyLength, kCommandTimeoutMs, false, true);
  } catch (...) {
  }
}

int programBody(std::uint32_t low, std::uint32_t high) {
  auto& s = session();
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  const host::Device device = host::Drev(env).device();
  std::int32_t memory = 0;
  try {
    device.setNativeBufferIntArray();
    if (high >= low) s.nativeBuffer.fetch(env, low, std::size_t{high} - low + 1);
    s.currHiAddr = low;
    const std::uint64_t blockSize = programBlockSize();
    memory = device.currentBufferIdx();
    Cprotocol& engine = requireProtocol();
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
      engine.programStart(window.low, window.high);
      reached = base + window.high;
      for (const Block& block : programBlocks(window, blockSize)) {
        if (block.middle) s.currHiAddr = base + block.from - 1;
        engine.programData(offset, block.from, block.to);
        done += block.done;
        s.taskCompletionPercent = progressPercent(done, low, high);
        if (block.middle && takeStopRequest()) {
          // What a stop leaves is the last byte written, not the page's end.
          reached = base + block.to;
          stopped = true;
          break;
        }
      }
    }
    if (reached) s.currHiAddr = *reached;
    s.stopRequested = 0;
  } catch (...) {
    return 0;
  }
  if (memory == 0) {
    programBootStatus();
    programConfigurationByte(device);
  }
  return 1;
}

}  // namespace

int programAddrRange(std::uint32_t low, std::uint32_t high, std::int32_t /*spare*/) {
  logBanner(rangeBannerText("ispProgramAddrRange", low, high));
  auto& s = session();
  if (s.javaVm == nullptr) return 0;
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  if (host::Drev(env).device().currentBufferIdx() == 0 && low < s.bootloaderSize) {
    std::fputs("\rWARNING: The user program and the bootloader overlap!\n", stdout);
    std::fputs("Programming memory", stdout);
    std::fflush(stdout);
  }
  s.taskCompletionPercent = 0.0;
  return runWorker([low, high] { return programBody(low, high); }).value_or(0);
}

int programDevice() {
  logBanner(bannerText("ispProgramDevice"));
  if (session().javaVm == nullptr) return 0;
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  const host::Device device = host::Drev(env).device();
  return programAddrRange(static_cast<std::uint32_t>(device.bufferAddrMin()),
                          static_cast<std::uint32_t>(device.bufferAddrMax()), 0);
}

int taskCompletionPercent() {
  const double percent = session().taskCompletionPercent;
  // Never a NaN or an infinity converted to an int.
  if (!(percent > 0.0)) return 0;
  if (percent >= 100.0) return 100;
  return static_cast<int>(percent);
}

}  // namespace kv::ops
