/*
 * Works on the host's current buffer through its Device object, and programs a serial number from
 * it. Filling, randomising and the offset reports run inside withDevice, which maps a Java failure
 * to the operation's code. serialize goes its own way in a fixed order: it makes the bytes,
 * selects the memory, checks the range, writes the buffer and then programs that range.
 */
#include "image/buffer_operations.h"

#include <cstdlib>

#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/serial_number.h"
#include "operations/operations.h"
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
  // Required before Java is asked for, so a missing engine is reported even when there is no VM.
  Cprotocol& engine = requireProtocol();
  return withDevice(JVM_ERROR, [&](const host::Device& device) {
    // Padded to five digits: offset 0x120 becomes 00120.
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
    // The value is not cut to a byte: 1FF gives 511, which DeviceBytes then writes singly instead
    // of adding it to a run.
    const auto v = static_cast<std::int32_t>(std::strtoul(value != nullptr ? value : "", nullptr, 16));
    // One setBufferData a byte, or runs to the host's bulk store when it offers one.
    DeviceBytes bytes(device);
    for (std::uint64_t offset = low; offset <= high; ++offset) bytes.put(static_cast<std::uint32_t>(offset), v);
    bytes.flush();
    return 1;
  });
}

int randomizeBuffer() {
  return withDevice(CANNOT_EXECUTE_COMMAND, [](const host::Device& device) {
    device.randomizeBuffer();
    return 1;
  });
}

int serialize(std::int32_t memory, std::int32_t address, std::int64_t serialNumber, std::uint8_t radix,
              const char* format) {
  logBanner(bannerText("ispSerialize"));
  // Worked out before the memory is selected, so a bad radix or number leaves the selection and
  // the buffer as they were.
  const SerialBytes serial = serialBytes(serialNumber, radix, serialFormat(format != nullptr ? format : ""));
  if (serial.code != PASS) raise(static_cast<STATUS>(serial.code));
  ops::selectMemory(memory);
  if (ops::memorySize() != 1) return 0;
  // memorySize leaves the size as decimal text in the engine's result, so it is read before
  // another operation can replace it.
  const long long size = std::strtoll(ops::lastResult(), nullptr, 10);
  // Added in 64 bits, since an address near the int32 maximum would overflow. With size 1024, 8
  // bytes at 1016 end at 1023 and fit; at 1017 they end at 1024 and are refused.
  const long long last = static_cast<long long>(address) + static_cast<long long>(serial.bytes.size()) - 1;
  if (address < 0 || last >= size) raise(ADDRESS_OUT_OF_RANGE);
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  // Outside withDevice, so a Java failure here or in the writes below is thrown to the caller
  // instead of giving 0.
  const host::Device device = host::Drev(env).device();
  const auto write = device.bufferWriter();
  for (std::size_t i = 0; i < serial.bytes.size(); ++i) {
    write(address + static_cast<std::int32_t>(i), serial.bytes[i]);
  }
  // A serial number the target refused is not reported as programmed: the
  // bytes stay in the image, the code of the failure in the register.
  return ops::programAddrRange(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(last), 0);
}

int bufferAddrLo() { return reportOffset(&host::Device::bufferAddrMin); }
int bufferAddrHi() { return reportOffset(&host::Device::bufferAddrMax); }

}  // namespace kv::image
