#include "sim/usb_dfu/dfu_models.h"

#include <array>

#include "sim/serial_models.h"

namespace kv::sim {

namespace {

struct Model {
  std::string_view target;
  DfuFamily family;
  MemorySizes sizes;
  std::uint16_t product;
};

constexpr std::array<Model, 3> kModels{{
    // flash, EEPROM, custom, boot-loader memory, boot-loader area at the bottom of the flash
    {"usb-dfu-00", kDfu00, {0x10000, 0x800, 0x100, 0x800, 0}, 0x5A12},
    {"usb-dfu-01", kDfu01, {0x20000, 0x1000, 0, 0, 0}, 0x5A71},
    {"usb-dfu-02", kDfu02, {0x40000, 0, 0, 0x2000, 0x2000}, 0x5A32},
}};

// Cells 17 to 19 of the configuration memory code the boot loader's size:
// bit 0 of each, inverted, is n of 512 x 2^n.
void codeBootLoaderSize(MemoryMap& memory, std::uint32_t size) {
  unsigned n = 0;
  while (n < 7 && (512U << n) < size) ++n;
  const unsigned bits = 7 - (size == 0 ? 0 : n);
  auto* cells = memory.bytes(Memory::configuration);
  if (cells == nullptr || cells->size() < 20) return;
  (*cells)[17] = static_cast<std::uint8_t>(0xFE | (bits & 1));
  (*cells)[18] = static_cast<std::uint8_t>(0xFE | ((bits >> 1) & 1));
  (*cells)[19] = static_cast<std::uint8_t>(0xFE | ((bits >> 2) & 1));
}

}  // namespace

std::optional<DfuModel> makeDfuModel(std::string_view target, const std::string& protocolDir) {
  for (const auto& model : kModels) {
    if (model.target != target) continue;
    auto table = ProtocolTable::load(protocolDir + "/" + protocolOfTarget(target) + ".xml");
    auto bootLoader = std::make_shared<DfuBootLoader>(std::move(table), model.family, model.sizes);
    bootLoader->with([&](MemoryMap& memory) {
      codeBootLoaderSize(memory, model.sizes.bootAreaInFlash);
      return 0;
    });
    bootLoader->setSpecialByte(0x00, 0x11);  // boot-loader version
    bootLoader->setSpecialByte(0x30, 0x58);  // maker
    bootLoader->setSpecialByte(0x31, 0x4B);  // family
    UsbIdentity identity;
    identity.product = model.product;
    return DfuModel{std::move(bootLoader), identity};
  }
  return std::nullopt;
}

std::vector<std::string> dfuModelNames() {
  std::vector<std::string> names;
  names.reserve(kModels.size());
  for (const auto& model : kModels) names.emplace_back(model.target);
  return names;
}

}  // namespace kv::sim
