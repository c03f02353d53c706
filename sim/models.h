// The target models kvisp-sim can start, by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/target_model.h"

namespace kv::sim {

// nullptr for an unknown name. A flash size other than 0 replaces the
// device's own; only the serial boot loaders take one (nullptr otherwise).
std::unique_ptr<TargetModel> makeModel(std::string_view name, std::uint32_t flashBytes = 0);
std::vector<std::string> modelNames();

}  // namespace kv::sim
