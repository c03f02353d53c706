#include "operations/special_bytes.h"

#include <string>

#include "frame/failure.h"
#include "frame/log.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/configuration_bytes.h"
#include "operations/operations.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::int32_t kBootLoaderVersion = 0;
constexpr std::uint16_t kTimeoutMs = 1000;

// The memory selection of the boot-loader version's read, which also puts the
// host on that memory before the selection is sent. As every memory
// selection, it never stops the read: its failure leaves its code.
void selectBootLoaderVersionMemory(const Context& ctx, const host::Device& device, std::string_view entry) {
  (void)failureAsResult(false, [&] {
    const std::string word = ctx.commands.fetch(std::string(entry) + "_memoryType").text;
    const Command selection = ctx.commands.fetch("select_memory_" + word);
    device.setCurrentBuffer(word);
    execEntry(ctx, selection, kTimeoutMs, false);
    return true;
  });
}

}  // namespace

int readSpecialByte(const Context& ctx, std::int32_t index) {
  const auto byte = specialByte(index);
  ctx.report.logBanner(bannerText("ispReadSpecialByte", {byte ? byte->name : ""}));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.device(env);
  const std::int32_t current = device.currentBufferIdx();
  if (!byte) ctx.report.raise(COMMAND_NOT_FOUND);
  if (index == kBootLoaderVersion) {
    selectBootLoaderVersionMemory(ctx, device, byte->readEntry);
  } else {
    selectMemoryFor(ctx, byte->readEntry);
  }
  execEntry(ctx, ctx.commands.fetch(byte->readEntry), kTimeoutMs, true);
  // The host takes the value from the result: a reply without one is no read.
  if (!byteValue(ctx.requireEngine().lastResult())) ctx.report.raise(WRONG_TARGET_REPLY);
  if (index == kBootLoaderVersion) readBootloaderSize(ctx);
  device.setCurrentBuffer(current);
  selectMemory(ctx, current);
  return 1;
}

int writeSpecialByte(const Context& ctx, std::int32_t index, std::int32_t value) {
  const auto byte = specialByte(index);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  ctx.report.logBanner(bannerText("ispWriteSpecialByte", {byte ? byte->name : "", hexArg(low)}));
  JNIEnv* env = ctx.java.callJava();
  const std::int32_t current = env != nullptr ? ctx.device(env).currentBufferIdx() : 0;
  if (!byte || byte->writeEntry.empty()) return 0;
  selectMemoryFor(ctx, byte->writeEntry);
  const Command write = ctx.commands.fetch(byte->writeEntry);
  execEntry(ctx, {specialByteWrite(write.text, low), write.replyLength}, kTimeoutMs, false);
  if (env == nullptr) return 0;
  ctx.device(env).setCurrentBuffer(current);
  return 1;
}

}  // namespace kv::ops
