#include "operations/fuse_bits.h"

#include <string>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "frame/log.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kTimeoutMs = 1000;
// The write after a byte is changed is answered to the end of its line: a
// fixed three characters (". CR LF") would leave an echoing boot loader's
// echo on the line for the next read.
constexpr std::int32_t kWriteReplyLength = 0;

// The byte the last read left in the result; a fuse is never written from a
// byte that was not read.
std::uint8_t readValue(const Context& ctx) {
  const auto value = byteValue(ctx.requireEngine().lastResult());
  if (!value) ctx.report.raise(WRONG_TARGET_REPLY);
  return *value;
}

void readInto(const Context& ctx, std::string_view entry) {
  execEntry(ctx, ctx.commands.fetch(entry), kTimeoutMs, true);
}
void write(const Context& ctx, std::string frame) {
  execEntry(ctx, {std::move(frame), kWriteReplyLength}, kTimeoutMs, false);
}

void throughFuseByte(const Context& ctx, const Fuse& fuse, FuseChange change) {
  const std::string word = ctx.commands.fetch("read_fcb_memoryType").text;
  execEntry(ctx, ctx.commands.fetch("select_memory_" + word), kTimeoutMs, false);
  readInto(ctx, "read_fcb");
  write(ctx, fuseByteRecord(changeFuse(readValue(ctx), fuse.mask, change)));
  readInto(ctx, "read_fcb");
}

void throughOwnCommand(const Context& ctx, const Fuse& fuse, FuseChange change) {
  readInto(ctx, change == FuseChange::enable ? fuse.enableEntry : fuse.disableEntry);
  readInto(ctx, "read_hardware_byte");
}

void throughHardwareByte(const Context& ctx, const Fuse& fuse, FuseChange change) {
  readInto(ctx, "read_hardware_byte");
  const std::uint8_t value = changeFuse(readValue(ctx), fuse.mask, change);
  const std::string head = ctx.commands.fetch("prog_hardware_byte").text;
  write(ctx, head + hexN(value, 2));
  readInto(ctx, "read_hardware_byte");
}

// A way that fails lets the next one try; its code stays in the register.
template <class Way>
bool tried(Way way, const Context& ctx, const Fuse& fuse, FuseChange change) {
  return failureAsResult(false, [&] {
    way(ctx, fuse, change);
    return true;
  });
}

}  // namespace

int switchFuse(const Context& ctx, std::int32_t number, FuseChange change) {
  const auto known = fuse(number);
  ctx.report.logBanner(
      bannerText(change == FuseChange::enable ? "ispEnableFuseBit" : "ispDisableFuseBit", {known ? known->name : ""}));
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.device(env);
  const std::int32_t current = device.currentBufferIdx();
  if (!known || known->mask == 0) ctx.report.raise(COMMAND_NOT_FOUND);
  if (!tried(throughFuseByte, ctx, *known, change) && !tried(throughOwnCommand, ctx, *known, change)) {
    throughHardwareByte(ctx, *known, change);
  }
  device.setCurrentBuffer(current);
  selectMemory(ctx, current);
  return 1;
}

}  // namespace kv::ops
