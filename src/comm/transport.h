// What the three transports share: the register and log they report to, the
// frame log's running number, and the read time-out a host may configure.
// The session holds one of each for as long as it lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comm/frame_log.h"
#include "frame/report.h"
#include "frame/worker.h"
#include "platform/module.h"

namespace kv {

// The time-out of the next read: the engine's own, or the configured one.
class ReadTimeout {
 public:
  // seconds x 1000 replaces the engines' time-outs for every read kind; for
  // the next read only unless permanent.
  void set(std::uint32_t seconds, bool permanent) {
    timeoutMs_ = seconds * 1000;
    useCallerTimeout_ = false;
    oneShot_ = !permanent;
  }
  std::uint32_t choose(std::uint32_t engineTimeoutMs) {
    if (useCallerTimeout_) return engineTimeoutMs;
    if (oneShot_) useCallerTimeout_ = true;
    return timeoutMs_;
  }
  // The engines' own time-outs again.
  void reset() { *this = ReadTimeout(); }

 private:
  std::uint32_t timeoutMs_ = 0;
  bool useCallerTimeout_ = true;
  bool oneShot_ = false;
};

struct TransportContext {
  const Report& report;
  std::atomic<std::uint32_t>& frameCounter;
  ReadTimeout& timeout;

  // A call into the driver module (frame/worker.h).
  template <class Call>
  auto driver(Call&& call) const {
    return throughDriver(report, std::forward<Call>(call));
  }

  // The frame log: `before`, then the line `build` makes with the running
  // number; only in debug mode.
  template <class Build>
  void logFrame(std::string_view before, Build build) const {
    if (!report.debugMode()) return;
    std::string line(before);
    line += build(frameCounter.fetch_add(1));
    report.log(line);
  }
};

// What every transport is: the module loaded for its kind and the entry
// points resolved from it (all of them or none), and the context it reports
// to. A transport without a module fails every call as the kinds' tables say.
template <class EntryPoints>
class Transport {
 public:
  explicit Transport(const TransportContext& context) : context_(context) {}
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  void unload() {
    entries_ = {};
    module_.reset();
  }
  [[nodiscard]] const platform::Module* module() const { return module_ ? &*module_ : nullptr; }
  [[nodiscard]] const EntryPoints& entryPoints() const { return entries_; }
  // The module's Close or CloseCAN; its result is not used.
  void close() {
    if (const auto close = entries_.close; close != nullptr) context_.driver([&] { return close(); });
  }

 protected:
  ~Transport() = default;

  // Takes the module when `resolve` finds every entry point in it; false (the
  // module unloaded) otherwise.
  template <class Resolve>
  bool loadWith(platform::Module module, Resolve resolve) {
    unload();
    EntryPoints entries;
    if (!resolve(module, entries)) return false;
    module_ = std::move(module);
    entries_ = entries;
    return true;
  }
  // A frame written as text, logged after `before`; false when the module has
  // no writer or refused it.
  bool writeText(std::int32_t (*writer)(const char*), std::string_view before, const std::string& frame) {
    if (writer == nullptr) return false;
    context_.logFrame(before, [&](std::uint32_t n) { return sentLine(n, frame); });
    return context_.driver([&] { return writer(frame.c_str()); }) == 1;
  }
  [[nodiscard]] const TransportContext& context() const { return context_; }

 private:
  TransportContext context_;
  std::optional<platform::Module> module_;
  EntryPoints entries_;
};

// The address of an entry point, typed; false when the module lacks it.
template <class Fn>
bool lookUp(const platform::Module& module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(module.symbol(name));
  return out != nullptr;
}

}  // namespace kv
