// The C door of memory selection, commands and the long operations.
#include "operations/operations.h"
#include "frame/entry.h"
#include "kvjniisp.h"
#include "session/session.h"

using kv::guardEntry;
using kv::operationContext;

extern "C" {

// The range calls below have no memory argument of their own; they pass only addresses along with
// the operation context.
KV_API int ispSelectMemory(int memory) {
  return guardEntry(0, [&] { return kv::ops::selectMemory(operationContext(), memory); });
}

KV_API int ispEraseDevice(void) {
  return guardEntry(0, [] { return kv::ops::eraseDevice(operationContext()); });
}

// A null name is turned into an empty one, so execCmd never receives a null pointer from here.
KV_API int ispExecCmd(const char* commandName) {
  return guardEntry(0, [&] { return kv::ops::execCmd(operationContext(), commandName != nullptr ? commandName : ""); });
}

// The explicit template argument fixes the result type as const char*. When the body throws, the
// caller gets an empty string, not null, and can print it without a check.
KV_API const char* ispGetLastResult(void) {
  return guardEntry<const char*>("", [] { return kv::ops::lastResult(operationContext()); });
}

KV_API int ispGetMemorySize(void) {
  return guardEntry(0, [] { return kv::ops::memorySize(operationContext()); });
}

KV_API int ispSetSecurityLevel(int level) {
  return guardEntry(0, [&] { return kv::ops::setSecurityLevel(operationContext(), level); });
}

// All three arguments, spare included, go through as given; the order of low and high is not
// checked here.
KV_API int ispProgramAddrRange(unsigned int low, unsigned int high, int spare) {
  return guardEntry(0, [&] { return kv::ops::programAddrRange(operationContext(), low, high, spare); });
}

// Takes no range, unlike ispProgramAddrRange, so what gets programmed is decided inside
// programDevice from the context.
KV_API int ispProgramDevice(void) {
  return guardEntry(0, [] { return kv::ops::programDevice(operationContext()); });
}

KV_API int ispReadDevice(unsigned int low, unsigned int high) {
  return guardEntry(0, [&] { return kv::ops::readDevice(operationContext(), low, high); });
}

// Differs from ispReadDevice in also taking a path and a segmentMode, both passed on unchecked.
KV_API int ispReadAddrRange(unsigned int low, unsigned int high, const char* path, int segmentMode) {
  return guardEntry(0, [&] { return kv::ops::readAddrRange(operationContext(), low, high, path, segmentMode); });
}

KV_API int ispVerifyDevice(unsigned int low, unsigned int high) {
  return guardEntry(0, [&] { return kv::ops::verifyDevice(operationContext(), low, high); });
}

KV_API int ispBlankCheckMemory(void) {
  return guardEntry(0, [] { return kv::ops::blankCheckMemory(operationContext()); });
}

KV_API int ispBlankCheckAddrRange(unsigned int low, unsigned int high) {
  return guardEntry(0, [&] { return kv::ops::blankCheckAddrRange(operationContext(), low, high); });
}

// Hands over the session's own progress value instead of an operation context, so a poll for
// progress does not call operationContext(). A result of 0 can mean no progress yet or an
// exception.
KV_API int ispGetTaskCompletionPercent(void) {
  return guardEntry(0, [] { return kv::ops::taskCompletionPercent(kv::session().taskCompletionPercent); });
}

}  // extern "C"
