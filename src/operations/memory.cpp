// Memory selection, erase, named commands, and the boot-loader size that an
// erase computes.
#include <string>

#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "platform/thread.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {

constexpr std::uint16_t kSelectTimeoutMs = 2000;
constexpr std::uint16_t kEraseTimeoutMs = 10000;
constexpr std::uint16_t kCommandTimeoutMs = 1000;
constexpr unsigned kSelectSettleMs = 500;

// The thread's environment, or nullptr without a virtual machine.
JNIEnv* javaEnv() { return session().javaVm != nullptr ? callJava() : nullptr; }

}  // namespace

int selectMemory(std::int32_t memory) {
  logBanner(bannerText("ispSelectMemory", {decimalArg(memory)}));
  JNIEnv* env = javaEnv();
  if (env == nullptr) return 0;
  // Every failure leaves its code and the host's buffer changed: a table
  // without the memory's entry selects it on the host side only.
  try {
    host::Drev(env).device().setCurrentBuffer(memory);
    Entry entry;
    if (const auto name = memoryEntryName(memory)) {
      entry = fetchEntry(*name);
    } else {
      entry = fetchEntry("select_memory_n");
      auto text = selectMemoryNText(entry.text, memory);
      if (!text) return 0;
      entry.text = std::move(*text);
    }
    execEntry(entry, kSelectTimeoutMs, false);
    platform::sleepMs(kSelectSettleMs);
  } catch (...) {
  }
  return 1;
}

int eraseDevice() {
  logBanner(bannerText("ispEraseDevice"));
  if (javaEnv() == nullptr) return 0;
  Entry entry;
  try {
    entry = fetchEntry("erase");
  } catch (...) {
    try {
      entry = fetchEntry("erase_flash");
    } catch (...) {
      return 0;
    }
  }
  try {
    execEntry(entry, kEraseTimeoutMs, false);
  } catch (...) {
    return 0;
  }
  if (session().bootloaderSize == 0) readBootloaderSize();
  return 1;
}

int execCmd(const std::string& name) {
  logBanner(bannerText("ispExecCmd", {name}));
  setError(COMMAND_NOT_FOUND);
  if (javaEnv() == nullptr) return 0;
  selectMemoryFor(name);
  try {
    execEntry(fetchEntry(name), kCommandTimeoutMs, name.find("read_") != std::string::npos);
  } catch (...) {
    return 0;
  }
  return 1;
}

const char* lastResult() {
  const auto& protocol = session().protocol;
  return protocol ? protocol->lastResult().c_str() : "";
}

int memorySize() {
  JNIEnv* env = javaEnv();
  if (env == nullptr) return 0;
  try {
    const std::int32_t size = host::Drev(env).device().bufferSize();
    requireProtocol().setLastResult(std::to_string(size));
  } catch (...) {
    return 0;
  }
  return 1;
}

int setSecurityLevel(std::int32_t level) {
  logBanner(bannerText("ispSetSecurityLevel", {decimalArg(level)}));
  const std::int32_t result = requireProtocol().setSecurityLevel(level);
  if (result == 1) {
    std::int32_t memory = 0;
    try {
      if (JNIEnv* env = javaEnv()) memory = host::Drev(env).device().currentBufferIdx();
    } catch (...) {
    }
    // The target works on the memory it had before.
    selectMemory(memory);
  }
  return result;
}

void readBootloaderSize() {
  auto& s = session();
  try {
    JNIEnv* env = javaEnv();
    if (env == nullptr) return;
    const std::string word = fetchEntry("read_boot_loader_size_memoryType").text;
    const Entry selection = fetchEntry("select_memory_" + word);
    const host::Device device = host::Drev(env).device();
    device.setCurrentBuffer(word);
    execEntry(selection, kCommandTimeoutMs, false);
    if (readDevice(17, 19) != 1) {
      s.bootloaderSize = 0;
      return;
    }
    s.bootloaderSize = bootloaderSizeOf(device.bufferData(17), device.bufferData(18), device.bufferData(19));
  } catch (...) {
  }
}

}  // namespace kv::ops
