// The real serial module, loaded the way the engine loads it, with its entry
// points typed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "comm/driver_abi.h"
#include "platform/module.h"
#include "support/session_access.h"

namespace kv::test {

struct SerialModule {
  SerialModule() {
    module = platform::Module::loadDriver("kvrs232");
    if (!module) return;
    open = reinterpret_cast<KvOpenRS232Fn>(module->symbol("OpenRS232"));
    write = reinterpret_cast<KvWriteRS232Fn>(module->symbol("WriteRS232"));
    read = reinterpret_cast<KvReadRS232Fn>(module->symbol("ReadRS232"));
    close = reinterpret_cast<KvLineFn>(module->symbol("Close"));
    setDtr = reinterpret_cast<KvLineFn>(module->symbol("SetDtr"));
    lastError = reinterpret_cast<KvLastErrorRS232Fn>(module->symbol("LastErrorRS232"));
  }
  ~SerialModule() {
    if (close != nullptr) close();
  }
  SerialModule(const SerialModule&) = delete;
  SerialModule& operator=(const SerialModule&) = delete;

  // Opens at 115200 8N1.
  bool openLine(const std::string& path) { return open(path.c_str(), 115200, 0, 8, 0) == 1; }

  // One read into a full-size buffer; nullopt when the module reports failure.
  std::optional<std::string> readText(int count, char end, unsigned timeoutMs) {
    char buffer[KV_READ_BUFFER_SIZE];
    buffer[0] = 'x';
    if (read(buffer, count, end, static_cast<uint16_t>(timeoutMs)) != 1) {
      EXPECT_EQ(buffer[0], '\0') << "a failed read leaves the empty text";
      return std::nullopt;
    }
    return std::string(buffer);
  }

  // Why the last open failed, as the module says it.
  std::string reason() const {
    char text[256] = {};
    if (lastError != nullptr) lastError(text, sizeof text);
    return text;
  }

  std::optional<platform::Module> module;
  KvOpenRS232Fn open = nullptr;
  KvWriteRS232Fn write = nullptr;
  KvReadRS232Fn read = nullptr;
  KvLineFn close = nullptr;
  KvLineFn setDtr = nullptr;
  KvLastErrorRS232Fn lastError = nullptr;
};

}  // namespace kv::test
