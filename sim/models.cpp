#include "sim/models.h"

#include <functional>
#include <utility>

#include "sim/can_adapter_target.h"
#include "sim/echo_model.h"
#include "sim/ocd_box.h"
#include "sim/serial_models.h"

namespace kv::sim {

namespace {

// A factory given a flash size of 0 makes the device as it is; one that
// cannot resize the flash returns nullptr for any other.
using Factory = std::function<std::unique_ptr<TargetModel>(std::uint32_t flashBytes)>;

template <class Make>
Factory fixedSize(Make make) {
  return [make](std::uint32_t flashBytes) -> std::unique_ptr<TargetModel> {
    if (flashBytes != 0) return nullptr;
    return make();
  };
}

// Every model kvisp-sim offers: add a row per boot-loader family.
const std::vector<std::pair<std::string, Factory>>& registry() {
  static const std::vector<std::pair<std::string, Factory>> models = [] {
    std::vector<std::pair<std::string, Factory>> all = {
        {"echo", fixedSize([] { return std::make_unique<EchoModel>(); })},
        {"ocd", fixedSize([] { return std::make_unique<OcdBox>(); })},
    };
    for (const auto& name : serialModelNames()) {
      all.emplace_back(
          name, [name](std::uint32_t flashBytes) { return makeSerialModel(name, defaultProtocolDir(), flashBytes); });
    }
    for (const auto& name : canModelNames()) {
      all.emplace_back(name, fixedSize([name] { return makeCanModel(name, defaultProtocolDir()); }));
    }
    return all;
  }();
  return models;
}

}  // namespace

std::unique_ptr<TargetModel> makeModel(std::string_view name, std::uint32_t flashBytes) {
  for (const auto& [known, factory] : registry()) {
    if (known == name) return factory(flashBytes);
  }
  return nullptr;
}

std::vector<std::string> modelNames() {
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

}  // namespace kv::sim
