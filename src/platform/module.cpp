// What both halves share of loading modules.
#include "platform/module.h"

namespace kv::platform {

std::optional<Module> Module::loadDriver(std::string_view name) {
  const std::string file = driverFileName(name);
  if (file.empty()) return std::nullopt;
  for (const auto& dir : driverSearchPath()) {
    std::error_code ec;
    const auto candidate = dir / file;
    if (!std::filesystem::is_regular_file(candidate, ec)) continue;
    // A file that is there but does not load does not end the search: a later directory may hold
    // one that does.
    if (auto module = open(candidate)) return module;
  }
  return std::nullopt;
}

}  // namespace kv::platform
