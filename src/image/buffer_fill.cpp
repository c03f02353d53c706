/*
 * Fills or randomises the host's current buffer through its Device object. Both operations run as
 * a body inside withDevice, which supplies the Device and turns a Java failure into the
 * operation's own error code and a result of 0.
 */
#include "image/buffer_fill.h"

#include <cstdlib>

#include "frame/failure.h"
#include "host/drev.h"
#include "image/device_bytes.h"

namespace kv::image {

namespace {

// The operation's own code replaces 58 for a Java failure.
template <class Body>
int withDevice(const Context& ctx, std::int32_t javaFailure, Body&& body) {
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  try {
    return body(ctx.java.drev(env).device());
  } catch (const Failure& failure) {
    // Other codes go on to the caller; only 58 is replaced in the register, by 9 for
    // randomizeBuffer.
    if (failure.code != JVM_ERROR) throw;
    ctx.report.setError(javaFailure);
    return 0;
  }
}

}  // namespace

int fillBufferAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* value) {
  return withDevice(ctx, ADDRESS_OUT_OF_RANGE, [&](const host::Device& device) {
    const auto size = static_cast<std::uint32_t>(device.bufferSize());
    // Both ends are inclusive: a size of 0x100 admits high up to 0xFF, and an empty buffer admits
    // no range.
    if (high < low || high >= size) {
      ctx.report.setError(ADDRESS_OUT_OF_RANGE);
      return 0;
    }
    const auto v = static_cast<std::int32_t>(std::strtoul(value != nullptr ? value : "", nullptr, 16));
    // One setBufferData a byte, or runs to the host's bulk store when it offers one.
    DeviceBytes bytes(device);
    for (std::uint64_t offset = low; offset <= high; ++offset) bytes.put(static_cast<std::uint32_t>(offset), v);
    // The last run may still be held in bytes; flushed inside the body, its failure also passes
    // through withDevice.
    bytes.flush();
    return 1;
  });
}

int randomizeBuffer(const Context& ctx) {
  return withDevice(ctx, CANNOT_EXECUTE_COMMAND, [](const host::Device& device) {
    device.randomizeBuffer();
    return 1;
  });
}

}  // namespace kv::image
