/*
 * Puts a bound of the filled range into the engine's result, or writes a serial number into the
 * host's buffer and programs it. The serial number is converted first, then the memory is
 * selected, then the fit is checked against that memory's size; only after that do bytes change.
 * The buffer is filled before programAddrRange runs because programming takes its data from there.
 */
#include "operations/image_operations.h"

#include "frame/hex_text.h"
#include "frame/log.h"
#include "host/drev.h"
#include "image/serial_number.h"
#include "operations/operations.h"

namespace kv::ops {

namespace {

int reportOffset(const Context& ctx, std::int32_t (host::Device::*offset)() const) {
  Cprotocol& engine = ctx.requireEngine();
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  // Zero-padded: offset 0x123 becomes 00123.
  engine.setLastResult(hexN(static_cast<std::uint32_t>((ctx.device(env).*offset)()), 5));
  return 1;
}

}  // namespace

int bufferAddrLo(const Context& ctx) { return reportOffset(ctx, &host::Device::bufferAddrMin); }
int bufferAddrHi(const Context& ctx) { return reportOffset(ctx, &host::Device::bufferAddrMax); }

int serialize(const Context& ctx, std::int32_t memory, std::int32_t address, std::int64_t serialNumber,
              std::uint8_t radix, const char* format) {
  ctx.report.logBanner(bannerText("ispSerialize"));
  const image::SerialBytes serial =
      image::serialBytes(serialNumber, radix, image::serialFormat(format != nullptr ? format : ""));
  if (serial.code != PASS) ctx.report.raise(static_cast<STATUS>(serial.code));
  selectMemory(ctx, memory);
  // Must follow the selection, since it measures the buffer that is current now.
  const auto size = storeMemorySize(ctx);
  if (!size) return 0;
  // Summed in 64 bits so that a large address cannot wrap: 8 bytes at 250 end at 257, which a
  // buffer of 256 refuses.
  const long long last = static_cast<long long>(address) + static_cast<long long>(serial.bytes.size()) - 1;
  if (address < 0 || last >= *size) ctx.report.raise(ADDRESS_OUT_OF_RANGE);
  JNIEnv* env = ctx.java.callJava();
  if (env == nullptr) return 0;
  const host::Device device = ctx.device(env);
  const auto write = device.bufferWriter();
  for (std::size_t i = 0; i < serial.bytes.size(); ++i) {
    write(address + static_cast<std::int32_t>(i), serial.bytes[i]);
  }
  // A serial number the target refused is not reported as programmed: the
  // bytes stay in the image, the code of the failure in the register.
  return programAddrRange(ctx, static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(last), 0);
}

}  // namespace kv::ops
