#include "sim/models.h"

#include <functional>
#include <utility>

#include "sim/can_adapter_target.h"
#include "sim/echo_model.h"
#include "sim/ocd_box.h"
#include "sim/serial_models.h"

namespace kv::sim {

namespace {

using Factory = std::function<std::unique_ptr<TargetModel>()>;

// Every model kvisp-sim offers: add a row per boot-loader family.
const std::vector<std::pair<std::string, Factory>>& registry() {
  static const std::vector<std::pair<std::string, Factory>> models = [] {
    std::vector<std::pair<std::string, Factory>> all = {
        {"echo", [] { return std::make_unique<EchoModel>(); }},
        {"ocd", [] { return std::make_unique<OcdBox>(); }},
    };
    for (const auto& name : serialModelNames()) {
      all.emplace_back(name, [name] { return makeSerialModel(name, defaultProtocolDir()); });
    }
    for (const auto& name : canModelNames()) {
      all.emplace_back(name, [name] { return makeCanModel(name, defaultProtocolDir()); });
    }
    return all;
  }();
  return models;
}

}  // namespace

std::unique_ptr<TargetModel> makeModel(std::string_view name) {
  for (const auto& [known, factory] : registry()) {
    if (known == name) return factory();
  }
  return nullptr;
}

std::vector<std::string> modelNames() {
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

}  // namespace kv::sim
