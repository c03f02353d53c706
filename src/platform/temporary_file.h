// What both halves share of creating the temporary file of a replacement.
#pragma once

#include <functional>
#include <string>

namespace kv::platform {

// A file of a new name made of `stem` and a random suffix: tries names until
// `create` opens one (returning its descriptor) or fails otherwise than with
// EEXIST. The descriptor, with `name` set, or -1 with errno set.
int createTemporaryFile(const std::string& stem, const std::function<int(const std::string&)>& create,
                        std::string& name);

}  // namespace kv::platform
