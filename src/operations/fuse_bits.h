// Switching the X2 and BLJB fuses of the target's configuration byte.
#pragma once

#include <cstdint>

#include "operations/configuration_bytes.h"
#include "operations/context.h"

namespace kv::ops {

// Tries the three ways in order: the fuse configuration byte ("read_fcb"),
// the fuse's own command, the hardware byte; the first that completes wins
// and puts the host and the target back on the memory that was current.
// 14 for a fuse other than 1 and 2; when every way fails, the code of the
// last one's failing step. A read that brings no value fails its way with
// 27 WRONG_TARGET_REPLY before anything is written.
int switchFuse(const Context& ctx, std::int32_t number, FuseChange change);

}  // namespace kv::ops
