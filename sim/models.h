// The target models kvisp-sim can start, by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/target_model.h"

namespace kv::sim {

// nullptr for an unknown name.
std::unique_ptr<TargetModel> makeModel(std::string_view name);
std::vector<std::string> modelNames();

}  // namespace kv::sim
