#include "operations/fuse_bits.h"

#include <string>

#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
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
std::uint8_t readValue() {
  const auto value = byteValue(requireProtocol().lastResult());
  if (!value) raise(WRONG_TARGET_REPLY);
  return *value;
}

void readInto(std::string_view entry) { execEntry(fetchEntry(entry), kTimeoutMs, true); }
void write(std::string frame) { execEntry({std::move(frame), kWriteReplyLength}, kTimeoutMs, false); }

void throughFuseByte(const Fuse& fuse, FuseChange change) {
  const std::string word = fetchEntry("read_fcb_memoryType").text;
  execEntry(fetchEntry("select_memory_" + word), kTimeoutMs, false);
  readInto("read_fcb");
  write(fuseByteRecord(changeFuse(readValue(), fuse.mask, change)));
  readInto("read_fcb");
}

void throughOwnCommand(const Fuse& fuse, FuseChange change) {
  readInto(change == FuseChange::enable ? fuse.enableEntry : fuse.disableEntry);
  readInto("read_hardware_byte");
}

void throughHardwareByte(const Fuse& fuse, FuseChange change) {
  readInto("read_hardware_byte");
  const std::uint8_t value = changeFuse(readValue(), fuse.mask, change);
  const std::string head = fetchEntry("prog_hardware_byte").text;
  write(head + hexN(value, 2));
  readInto("read_hardware_byte");
}

template <class Way>
bool tried(Way way, const Fuse& fuse, FuseChange change) {
  try {
    way(fuse, change);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int switchFuse(std::int32_t number, FuseChange change) {
  const auto known = fuse(number);
  logBanner(
      bannerText(change == FuseChange::enable ? "ispEnableFuseBit" : "ispDisableFuseBit", {known ? known->name : ""}));
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  const host::Device device = host::Drev(env).device();
  const std::int32_t current = device.currentBufferIdx();
  if (!known || known->mask == 0) raise(COMMAND_NOT_FOUND);
  if (!tried(throughFuseByte, *known, change) && !tried(throughOwnCommand, *known, change)) {
    throughHardwareByte(*known, change);
  }
  device.setCurrentBuffer(current);
  selectMemory(current);
  return 1;
}

}  // namespace kv::ops
