/*
 * Turns a target name into a ready model. A fixed table gives each name its family, echo and
 * memory sizes; makeSerialModel finds the row, loads the protocol file derived from the name and
 * builds the class of that family. The directory is the caller's to pass, and defaultProtocolDir
 * supplies one from the environment or from where the program lies.
 */
#include "sim/serial_models.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include "sim/rs232_i_target.h"
#include "sim/rs232_s_target.h"

namespace kv::sim {

namespace {

struct SerialModel {
  std::string_view target;
  bool iSeries;
  bool echo;
  MemorySizes sizes;
};

constexpr std::array<SerialModel, 8> kModels{{
    // flash, EEPROM, custom, boot-loader memory, boot-loader area at the bottom of the flash
    {"rs232-i00", true, false, {0x10000, 0x800, 0, 0x800, 0}},
    {"rs232-i01", true, false, {0x10000, 0, 0, 0x800, 0}},
    {"rs232-i02", true, true, {0x40000, 0x400, 0, 0, 0x2000}},
    {"rs232-s00", false, true, {0x2000, 0x200, 0, 0, 0}},
    {"rs232-s01", false, true, {0x4000, 0, 0, 0, 0}},
    {"rs232-s02", false, true, {0x8000, 0x400, 0, 0, 0}},
    {"rs232-s03", false, true, {0x10000, 0x800, 0x100, 0, 0}},
    {"rs232-s04", false, true, {0x10000, 0, 0x80, 0, 0}},
}};

}  // namespace

std::string protocolOfTarget(std::string_view target) {
  std::string name(target);
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::unique_ptr<SerialBootLoader> makeSerialModel(std::string_view target, const std::string& protocolDir,
                                                  std::uint32_t flashBytes) {
  for (const auto& model : kModels) {
    if (model.target != target) continue;
    auto table = ProtocolTable::load(protocolDir + "/" + protocolOfTarget(target) + ".xml");
    MemorySizes sizes = model.sizes;
    // The change is made to a copy, so the shared table keeps the device's own size.
    if (flashBytes != 0) sizes.flash = flashBytes;
    if (model.iSeries) return std::make_unique<Rs232ITarget>(std::move(table), Rs232IOptions{model.echo, sizes});
    return std::make_unique<Rs232STarget>(std::move(table), sizes);
  }
  return nullptr;
}

std::vector<std::string> serialModelNames() {
  std::vector<std::string> names;
  names.reserve(std::size(kModels));
  for (const auto& model : kModels) names.emplace_back(model.target);
  return names;
}

std::string defaultProtocolDir() {
  if (const char* dir = std::getenv("KVISP_PROTOCOL_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::array<char, 4096> exe{};
  // readlink adds no terminator, so the path is built from the returned length. A program at
  // /opt/bin/kvisp-sim gives /opt/bin/../share/kvisp/protocols; a failed call leaves the path
  // empty and the result starts at "/../share".
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  std::string path(exe.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  const auto slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash);
  return path + "/../share/kvisp/protocols";
}

}  // namespace kv::sim
