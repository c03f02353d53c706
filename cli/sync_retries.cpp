#include "sync_retries.h"

#include <cstdio>

#include "console.h"
#include "kvjniisp.h"
#include "register_codes.h"

namespace kvisp {

bool synchroniseWithRetries(bool quiet) {
  for (int attempt = 1;; ++attempt) {
    if (ispSyncTarget() != 0) return true;
    // Only an answer that did not come (or came wrong: the engine stores a
    // time-out for both) is worth another try.
    if (attempt == kSyncTries || ispGetLastError() != kTimeoutError) return false;
    if (!quiet) {
      const ConsoleWrite write;
      std::fprintf(stderr, "kvisp: no answer to the sync (%s); trying again (%d of %d)\n", ispGetLastErrorMssg(),
                   attempt + 1, kSyncTries);
    }
  }
}

}  // namespace kvisp
