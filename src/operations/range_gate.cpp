/*
 * Decides whether a long operation may start, from its range and from the outcome noteSelection
 * last recorded.
 */
#include "operations/range_gate.h"

#include "operations/pages.h"

namespace kv::ops {

bool mayWorkOn(const Context& ctx, JNIEnv* env, std::uint32_t low, std::uint32_t high) {
  if (!rangeInBuffer(low, high, ctx.device(env).bufferSize())) {
    ctx.report.setError(ADDRESS_OUT_OF_RANGE);
    return false;
  }
  if (ctx.failedSelection != 0) {
    ctx.report.setError(ctx.failedSelection);
    return false;
  }
  return true;
}

void noteSelection(const Context& ctx, bool reached) {
  const std::int32_t code = ctx.report.lastError();
  // A failure without a code still needs a nonzero value, because mayWorkOn takes 0 as selected.
  ctx.failedSelection = reached ? 0 : code != PASS ? code : CANNOT_EXECUTE_COMMAND;
}

}  // namespace kv::ops
