// The C functions of the on-chip-debug programmer.
#include <string_view>

#include "frame/entry.h"
#include "frame/session.h"
#include "kvjniisp.h"
#include "ocd/ocd_programmer.h"

using namespace kv;

namespace {
std::string_view text(const char* target) { return target != nullptr ? std::string_view(target) : std::string_view(); }
}  // namespace

extern "C" {

KV_API int ispInitOcd(const char* target) {
  return guardEntry(0, [&] { return ocd::initOcd(requirePort(), text(target)); });
}

KV_API void ispStartOcdProgrammer(const char* target) {
  guardEntry([&] { ocd::startOcdProgrammer(requirePort(), text(target)); });
}

KV_API int ispExitOcdProgrammer(void) {
  return guardEntry(0, [] { return ocd::exitOcdProgrammer(requirePort()); });
}

}  // extern "C"
