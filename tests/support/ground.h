// What the pure cores report to, for their tests: a register of their own, a
// log that goes nowhere, and a Java without a virtual machine.
#pragma once

#include <jni.h>

#include <memory>
#include <string_view>

#include "frame/error_manager.h"
#include "frame/log.h"
#include "frame/report.h"
#include "host/java.h"

namespace kv::test {

struct Ground final : LogSink {
  bool log(std::string_view /*text*/) override { return false; }
  void console(std::string_view /*text*/) override {}

  std::unique_ptr<CerrorManager> errors = std::make_unique<CerrorManager>();
  Report report{errors, *this};
  JavaVM* vm = nullptr;
  jobject host = nullptr;
  host::Java java{vm, host, report};
};

}  // namespace kv::test
