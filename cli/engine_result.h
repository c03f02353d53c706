// The engine's result text (ispGetLastResult): a memory size, an offset, the
// address a verify or blank check failed at.
#pragma once

#include <cstdint>
#include <optional>

namespace kvisp {

// The result as a number of `base` (10 or 16): its digits only, fitting 32
// bits; none for anything else (an empty text, or the bytes a line that
// echoes left there).
std::optional<std::uint32_t> resultNumber(int base);

}  // namespace kvisp
