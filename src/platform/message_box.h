// Message boxes. This platform has no windows: a box is one line
// "caption: text" on standard error.
#pragma once

#include <string_view>

namespace kv::platform {

enum class BoxIcon { none, error, warning, information };

void messageBox(std::string_view caption, std::string_view text, BoxIcon icon = BoxIcon::none);

}  // namespace kv::platform
