// What the pure cores and the engines report to, for their tests: a register
// of their own, a log that goes nowhere, and a Java without a virtual
// machine; and how a failure was thrown.
#pragma once

#include <jni.h>

#include <memory>
#include <optional>
#include <string_view>

#include "frame/error_manager.h"
#include "frame/failure.h"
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

// How the body's failure was thrown; nullopt when it threw none.
template <class Body>
std::optional<Failure::Form> thrownForm(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.form;
  }
  return std::nullopt;
}

}  // namespace kv::test
