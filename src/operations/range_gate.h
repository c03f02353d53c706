// What a long operation (program, read, verify, blank check) checks before it
// sends anything: a range it could not work on would otherwise report success
// for work it never did, and a target left on another memory by a selection
// it never saw would have another memory's bytes written or taken for the
// host's.
#pragma once

#include <jni.h>

#include <cstdint>

#include "operations/context.h"

namespace kv::ops {

// True when [low, high] lies in the host's current buffer, low not past high,
// and the last memory selection reached the target. Otherwise stores 2
// ADDRESS_OUT_OF_RANGE, or the code of the failed selection, and gives false.
bool mayWorkOn(const Context& ctx, JNIEnv* env, std::uint32_t low, std::uint32_t high);

// After a memory selection: whether it reached the target (a failure other
// than a missing table entry, which selects on the host alone, or a command
// the engine could not send, did not).
void noteSelection(const Context& ctx, bool reached);

}  // namespace kv::ops
