// The C functions that act on the host's memory image directly.
#include "frame/entry.h"
#include "image/buffer_operations.h"
#include "kvjniisp.h"

using kv::guardEntry;

extern "C" {

KV_API int ispFillBufferAddrRange(unsigned int low, unsigned int high, const char* value) {
  return guardEntry(0, [&] { return kv::image::fillBufferAddrRange(low, high, value); });
}

KV_API int ispRandomizeBuffer(void) {
  return guardEntry(0, [] { return kv::image::randomizeBuffer(); });
}

KV_API int ispGetBufferAddrLo(void) {
  return guardEntry(0, [] { return kv::image::bufferAddrLo(); });
}

KV_API int ispGetBufferAddrHi(void) {
  return guardEntry(0, [] { return kv::image::bufferAddrHi(); });
}

KV_API int ispSerialize(int memory, int address, int64_t serialNumber, unsigned char radix, const char* format) {
  return guardEntry(0, [&] { return kv::image::serialize(memory, address, serialNumber, radix, format); });
}

}  // extern "C"
