#include "image/buffer_operations.h"

#include <cstdlib>

#include "frame/java.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "image/hex_text.h"
#include "protocol/cprotocol.h"

namespace kv::image {

namespace {

// The Part's Java failure code replaces 58 where the operation names another.
template <class Body>
int withDevice(std::int32_t javaFailure, Body&& body) {
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  try {
    return body(host::Drev(env).device());
  } catch (const STATUS& code) {
    if (code != JVM_ERROR) throw;
    setError(javaFailure);
    return 0;
  }
}

int reportOffset(std::int32_t (host::Device::*offset)() const) {
  Cprotocol& engine = requireProtocol();
  return withDevice(JVM_ERROR, [&](const host::Device& device) {
    engine.setLastResult(hexN(static_cast<std::uint32_t>((device.*offset)()), 5));
    return 1;
  });
}

}  // namespace

int fillBufferAddrRange(std::uint32_t low, std::uint32_t high, const char* value) {
  return withDevice(ADDRESS_OUT_OF_RANGE, [&](const host::Device& device) {
    const auto size = static_cast<std::uint32_t>(device.bufferSize());
    if (high < low || high >= size) {
      setError(ADDRESS_OUT_OF_RANGE);
      return 0;
    }
    const auto v = static_cast<std::int32_t>(std::strtoul(value != nullptr ? value : "", nullptr, 16));
    const auto write = device.bufferWriter();
    for (std::uint64_t offset = low; offset <= high; ++offset) write(static_cast<std::int32_t>(offset), v);
    return 1;
  });
}

int randomizeBuffer() {
  return withDevice(CANNOT_EXECUTE_COMMAND, [](const host::Device& device) {
    device.randomizeBuffer();
    return 1;
  });
}

int bufferAddrLo() { return reportOffset(&host::Device::bufferAddrMin); }
int bufferAddrHi() { return reportOffset(&host::Device::bufferAddrMax); }

}  // namespace kv::image
