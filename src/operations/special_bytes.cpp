#include "operations/special_bytes.h"

#include <string>

#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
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
// host on that memory before the selection is sent. Failures are swallowed,
// as in every memory selection.
void selectBootLoaderVersionMemory(const host::Device& device, std::string_view entry) {
  try {
    const std::string word = fetchEntry(std::string(entry) + "_memoryType").text;
    const Entry selection = fetchEntry("select_memory_" + word);
    device.setCurrentBuffer(word);
    execEntry(selection, kTimeoutMs, false);
  } catch (...) {
  }
}

}  // namespace

int readSpecialByte(std::int32_t index) {
  const auto byte = specialByte(index);
  logBanner(bannerText("ispReadSpecialByte", {byte ? byte->name : ""}));
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  const host::Device device = host::Drev(env).device();
  const std::int32_t current = device.currentBufferIdx();
  if (!byte) raise(COMMAND_NOT_FOUND);
  if (index == kBootLoaderVersion) {
    selectBootLoaderVersionMemory(device, byte->readEntry);
  } else {
    selectMemoryFor(byte->readEntry);
  }
  execEntry(fetchEntry(byte->readEntry), kTimeoutMs, true);
  // The host takes the value from the result: a reply without one is no read.
  if (!byteValue(requireProtocol().lastResult())) raise(WRONG_TARGET_REPLY);
  if (index == kBootLoaderVersion) readBootloaderSize();
  device.setCurrentBuffer(current);
  selectMemory(current);
  return 1;
}

int writeSpecialByte(std::int32_t index, std::int32_t value) {
  const auto byte = specialByte(index);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  logBanner(bannerText("ispWriteSpecialByte", {byte ? byte->name : "", hexArg(low)}));
  JNIEnv* env = callJava();
  const std::int32_t current = env != nullptr ? host::Drev(env).device().currentBufferIdx() : 0;
  if (!byte || byte->writeEntry.empty()) return 0;
  selectMemoryFor(byte->writeEntry);
  const Entry write = fetchEntry(byte->writeEntry);
  execEntry({specialByteWrite(write.text, low), write.replyLength}, kTimeoutMs, false);
  if (env == nullptr) return 0;
  host::Drev(env).device().setCurrentBuffer(current);
  return 1;
}

}  // namespace kv::ops
