// What an operation is handed by the door that runs it: the engine, the
// command table, the host's Java objects and image, the register and log,
// and the observer its progress goes to. Operations reach nothing else.
#pragma once

#include <jni.h>

#include <cstdint>

#include "frame/progress.h"
#include "frame/report.h"
#include "host/command_table.h"
#include "host/device.h"
#include "host/java.h"
#include "host/native_buffer.h"
#include "image/image_files.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

struct Context {
  Cprotocol* engine;  // none before a protocol is chosen
  const CommandTable& commands;
  const host::Java& java;
  NativeBuffer& image;
  const Report& report;
  ProgressObserver& progress;
  // What an erase and a special-byte read find out, and the reads and
  // verifies keep off.
  std::uint32_t& bootloaderSize;
  // The code of a memory selection that did not reach the target, 0 when the
  // last one did: the long operations stop at it (range_gate.h).
  std::int32_t& failedSelection;
  // The hardware code chosen last.
  std::int32_t hardwareCode;

  // The engine; without one, 8 PROTOCOL_NOT_FOUND stored and thrown.
  [[nodiscard]] Cprotocol& requireEngine() const;
  // The host's Device on the environment.
  [[nodiscard]] host::Device device(JNIEnv* env) const;
  // The file operations' part of the context.
  [[nodiscard]] image::Context files() const { return {java, report, image, progress}; }
};

// The memory index the operations hand the engines: the Device's current
// buffer index, read through Java on the thread that asks (0 without a
// virtual machine or a thread environment; a Java failure stores and throws
// 58). It holds nothing of the call that made it, so a block worker may keep
// a copy.
class HostMemoryIndex final : public MemoryIndex {
 public:
  explicit HostMemoryIndex(const host::Java& java) : java_(&java) {}
  [[nodiscard]] std::int32_t current() const override;

 private:
  const host::Java* java_;
};

}  // namespace kv::ops
