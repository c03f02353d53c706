// The bytes of an Intel HEX file the engine wrote, by address, for kvisp's
// own look at a few of them (the neighbourhood of a verify mismatch).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kvisp {

// Data records under extended linear and segment addresses; a line that is
// no record ends the reading there.
std::map<std::uint32_t, std::uint8_t> readHexBytes(const std::string& path);

}  // namespace kvisp
