/*
 * Supplies one memory index over the session's Java side, built on the first call and then reused.
 */
#include "support/session_access.h"

#include "operations/context.h"

namespace kv::test {

const MemoryIndex& memory() {
  static const ops::HostMemoryIndex index(session().java);
  return index;
}

}  // namespace kv::test
