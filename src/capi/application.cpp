// The C functions that leave the boot loader or enter ISP mode.
#include "frame/entry.h"
#include "kvjniisp.h"
#include "operations/start_application.h"
#include "session/session.h"

using kv::guardEntry;
using kv::operationContext;

extern "C" {

KV_API int ispEnterAppliMode(int withReset, int address) {
  return guardEntry(0, [&] { return kv::ops::enterAppliMode(operationContext(), withReset, address); });
}

KV_API int ispEnterIspMode(unsigned char node, int value) {
  return guardEntry(0, [&] { return kv::ops::enterIspMode(operationContext(), node, value); });
}

}  // extern "C"
