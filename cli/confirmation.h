// The writes that are hard to undo (the security byte, bljb off) say what
// they do and go ahead only when confirmed: a person at a terminal answers a
// question, a script gives --force. Asked before the engine starts.
#pragma once

#include <vector>

#include "command.h"
#include "options.h"

namespace kvisp {

// A write not confirmed prints why and throws Exit: kUsage in a script
// without --force, kStopped when the person declines.
void confirmWrites(const Options& options, const std::vector<BoundCommand>& operations);

}  // namespace kvisp
