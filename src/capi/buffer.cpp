// The C functions that act on the host's memory image directly.
#include "frame/entry.h"
#include "image/buffer_fill.h"
#include "kvjniisp.h"
#include "operations/image_operations.h"
#include "session/session.h"

using kv::fileContext;
using kv::guardEntry;
using kv::operationContext;

extern "C" {

// Works on fileContext(), not the operationContext() used by the address getters below. The range
// and the value pointer go on unchecked, so low above high or a null value is for
// fillBufferAddrRange to handle.
KV_API int ispFillBufferAddrRange(unsigned int low, unsigned int high, const char* value) {
  return guardEntry(0, [&] { return kv::image::fillBufferAddrRange(fileContext(), low, high, value); });
}

KV_API int ispRandomizeBuffer(void) {
  return guardEntry(0, [] { return kv::image::randomizeBuffer(fileContext()); });
}

// An exception inside also yields 0, so the return value alone does not tell a failure from a
// lowest address of 0.
KV_API int ispGetBufferAddrLo(void) {
  return guardEntry(0, [] { return kv::ops::bufferAddrLo(operationContext()); });
}

KV_API int ispGetBufferAddrHi(void) {
  return guardEntry(0, [] { return kv::ops::bufferAddrHi(operationContext()); });
}

// Names its memory in the call. Neither radix nor a null format is checked at this level.
KV_API int ispSerialize(int memory, int address, int64_t serialNumber, unsigned char radix, const char* format) {
  return guardEntry(
      0, [&] { return kv::ops::serialize(operationContext(), memory, address, serialNumber, radix, format); });
}

}  // extern "C"
