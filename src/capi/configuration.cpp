// The C functions of the identification, special and fuse bytes.
#include "frame/entry.h"
#include "kvjniisp.h"
#include "operations/fuse_bits.h"
#include "operations/signature.h"
#include "operations/special_bytes.h"
#include "session/session.h"

using kv::guardEntry;
using kv::operationContext;
using kv::ops::FuseChange;

extern "C" {

// The first argument of guardEntry is what the C caller gets when the body throws, so no exception
// crosses the C boundary.
KV_API int ispReadSignatureBytes(void) {
  return guardEntry(0, [] { return kv::ops::readSignatureBytes(operationContext()); });
}

KV_API int ispReadSpecialByte(int byteIndex) {
  return guardEntry(0, [&] { return kv::ops::readSpecialByte(operationContext(), byteIndex); });
}

// The value stays a full int here: 0x1FF reaches writeSpecialByte as 511, not cut to 0xFF.
KV_API int ispWriteSpecialByte(int byteIndex, int value) {
  return guardEntry(0, [&] { return kv::ops::writeSpecialByte(operationContext(), byteIndex, value); });
}

// Enabling and disabling share switchFuse and differ only in the FuseChange passed, so a change
// there affects both.
KV_API int ispEnableFuseBit(int fuse) {
  return guardEntry(0, [&] { return kv::ops::switchFuse(operationContext(), fuse, FuseChange::enable); });
}

KV_API int ispDisableFuseBit(int fuse) {
  return guardEntry(0, [&] { return kv::ops::switchFuse(operationContext(), fuse, FuseChange::disable); });
}

}  // extern "C"
