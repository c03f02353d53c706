// Memory selection, erase, named commands, and the boot-loader size that an
// erase computes.
#include <optional>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "frame/log.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "operations/range_gate.h"
#include "platform/thread.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kSelectTimeoutMs = 2000;
constexpr std::uint16_t kEraseTimeoutMs = 10000;
constexpr std::uint16_t kCommandTimeoutMs = 1000;
constexpr unsigned kSelectSettleMs = 500;

enum class Selection { sent, failed, unnamed };

// The erase entry of the table: "erase", else "erase_flash" (a table names it
// either way); nullopt with the last look-up's code when it has neither.
std::optional<Command> eraseEntry(const Context& ctx) {
  for (const std::string_view name : {"erase", "erase_flash"}) {
    auto entry = failureAsResult(std::optional<Command>(), [&] { return std::optional(ctx.commands.fetch(name)); });
    if (entry) return entry;
  }
  return std::nullopt;
}

}  // namespace

int selectMemory(const Context& ctx, std::int32_t memory) {
  ctx.report.logBanner(bannerText("ispSelectMemory", {decimalArg(memory)}));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  // Selecting a memory succeeds even when the target refuses it: callers rely
  // on it. Every failure leaves its code and the host's buffer changed, so a
  // table without the memory's entry selects it on the host side only. Only a
  // memory that "select_memory_n" cannot name gives 0.
  const Selection selection = failureAsResult(Selection::failed, [&] {
    ctx.device(env).setCurrentBuffer(memory);
    Command entry;
    if (const auto name = memoryEntryName(memory)) {
      entry = ctx.commands.fetch(*name);
    } else {
      entry = ctx.commands.fetch("select_memory_n");
      auto text = selectMemoryNText(entry.text, memory);
      if (!text) return Selection::unnamed;
      entry.text = std::move(*text);
    }
    execEntry(ctx, entry, kSelectTimeoutMs, false);
    platform::sleepMs(kSelectSettleMs);
    return ctx.requireEngine().lastCommandSent() ? Selection::sent : Selection::failed;
  });
  // A table without the memory's entry selects it on the host alone, as it
  // always has; any other failure leaves the target on another memory.
  if (selection != Selection::unnamed) {
    noteSelection(ctx, selection == Selection::sent || ctx.report.lastError() == COMMAND_NOT_FOUND);
  }
  return selection == Selection::unnamed ? 0 : 1;
}

int eraseDevice(const Context& ctx) {
  ctx.report.logBanner(bannerText("ispEraseDevice"));
  if (ctx.java.callJava() == nullptr) return 0;
  const auto entry = eraseEntry(ctx);
  if (!entry) return 0;
  const bool erased = failureAsResult(false, [&] {
    execEntry(ctx, *entry, kEraseTimeoutMs, false);
    return true;
  });
  if (!erased) return 0;
  if (ctx.bootloaderSize == 0) readBootloaderSize(ctx);
  return 1;
}

int execCmd(const Context& ctx, const std::string& name) {
  ctx.report.logBanner(bannerText("ispExecCmd", {name}));
  ctx.report.setError(COMMAND_NOT_FOUND);
  if (ctx.java.callJava() == nullptr) return 0;
  selectMemoryFor(ctx, name);
  return failureAsResult(0, [&] {
    execEntry(ctx, ctx.commands.fetch(name), kCommandTimeoutMs, name.find("read_") != std::string::npos);
    return 1;
  });
}

const char* lastResult(const Context& ctx) { return ctx.engine != nullptr ? ctx.engine->lastResult().c_str() : ""; }

// The current buffer's size, also left in the engine's result as decimal
// text; nullopt with the code stored (58, or 8 without an engine).
std::optional<std::int32_t> storeMemorySize(const Context& ctx) {
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return std::nullopt;
  return failureAsResult(std::optional<std::int32_t>(), [&] {
    const std::int32_t size = ctx.device(env).bufferSize();
    ctx.requireEngine().setLastResult(std::to_string(size));
    return std::optional(size);
  });
}

int memorySize(const Context& ctx) { return storeMemorySize(ctx) ? 1 : 0; }

int setSecurityLevel(const Context& ctx, std::int32_t level) {
  ctx.report.logBanner(bannerText("ispSetSecurityLevel", {decimalArg(level)}));
  const std::int32_t result = ctx.requireEngine().setSecurityLevel(HostMemoryIndex(ctx.java), level);
  if (result == 1) {
    // The target works on the memory it had before; the flash when Java does
    // not say which.
    const std::int32_t memory = failureAsResult(0, [&] {
      JNIEnv* env = ctx.java.callJava();
      return env != nullptr ? ctx.device(env).currentBufferIdx() : 0;
    });
    selectMemory(ctx, memory);
  }
  return result;
}

void readBootloaderSize(const Context& ctx) {
  // Reports nothing: a size that cannot be read keeps the earlier one.
  (void)failureAsResult(false, [&] {
    JNIEnv* env = ctx.java.callJava();
    if (env == nullptr) return false;
    const std::string word = ctx.commands.fetch("read_boot_loader_size_memoryType").text;
    const Command selection = ctx.commands.fetch("select_memory_" + word);
    const host::Device device = ctx.device(env);
    device.setCurrentBuffer(word);
    // The host is on that memory now; the target, once the selection went out.
    const bool sent = failureAsResult(false, [&] {
      execEntry(ctx, selection, kCommandTimeoutMs, false);
      return ctx.requireEngine().lastCommandSent();
    });
    noteSelection(ctx, sent);
    if (!sent) return false;
    if (readDevice(ctx, 17, 19) != 1) {
      ctx.bootloaderSize = 0;
      return false;
    }
    ctx.bootloaderSize = bootloaderSizeOf(device.bufferData(17), device.bufferData(18), device.bufferData(19));
    return true;
  });
}

}  // namespace kv::ops
