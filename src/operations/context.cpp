/*
 * Reads the host's buffer index through Java at each call and keeps no copy of it.
 */
#include "operations/context.h"

#include "host/drev.h"

namespace kv::ops {

Cprotocol& Context::requireEngine() const {
  // raise throws, so a null engine is never dereferenced.
  if (engine == nullptr) report.raise(PROTOCOL_NOT_FOUND);
  return *engine;
}

host::Device Context::device(JNIEnv* env) const { return java.drev(env).device(); }

std::int32_t HostMemoryIndex::current() const {
  JNIEnv* env = java_->callJava();
  if (env == nullptr) return 0;
  return java_->drev(env).device().currentBufferIdx();
}

}  // namespace kv::ops
