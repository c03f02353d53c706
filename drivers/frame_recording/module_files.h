// What the recording and replay modules share about themselves: the file
// name they were loaded under (the engine loads them in place of a driver,
// under the driver's name), and a whole file read into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kv::frames {

// The path this module was loaded from, as the loader was given it.
std::filesystem::path ownPath();

// The file's bytes, or nullopt (with the reason) when it cannot be read or is
// larger than `limit`.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::string& why);

}  // namespace kv::frames
