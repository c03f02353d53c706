// The C functions of the on-chip-debug programmer.
#include <string_view>

#include "frame/entry.h"
#include "kvjniisp.h"
#include "ocd/ocd_programmer.h"
#include "session/session.h"

using namespace kv;

namespace {
// A string_view made from a null pointer is undefined, so null becomes an empty view. The view
// copies nothing: the caller's string must stay valid until the call returns.
std::string_view text(const char* target) { return target != nullptr ? std::string_view(target) : std::string_view(); }
}  // namespace

extern "C" {

KV_API int ispInitOcd(const char* target) {
  return guardEntry(0, [&] { return ocd::initOcd(ocdContext(), text(target)); });
}

// Returns nothing, so unlike ispInitOcd the caller gets no failure value from the call itself.
KV_API void ispStartOcdProgrammer(const char* target) {
  guardEntry([&] { ocd::startOcdProgrammer(ocdContext(), text(target)); });
}

KV_API int ispExitOcdProgrammer(void) {
  return guardEntry(0, [] { return ocd::exitOcdProgrammer(ocdContext()); });
}

}  // extern "C"
