/*
 * Loads shared modules through dlopen and works out where driver modules may sit. A Module owns
 * one dlopen handle: open creates it, a move hands it over and the destructor closes it, so an
 * address from symbol must not be used once the module is gone. driverFileName turns a driver's
 * name into a file name, and driverSearchPath lists the directories to try, the environment's
 * before those found through engineModuleDir.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace kv::platform {

namespace {

// File names are case-sensitive here, so driverFileName maps a name in any case, such as
// "kvrs232", to the spelling in this table.
constexpr std::array kKnownDrivers = {
    std::string_view{"KvRs232"},   std::string_view{"KvLibUsbDfu"}, std::string_view{"KvCanRs232"},
    std::string_view{"KvCanJanz"}, std::string_view{"KvCanVector"}, std::string_view{"KvCanIxxat"},
    std::string_view{"KvCanPeak"}, std::string_view{"KvCanSystec"},
};

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The source is left with a null handle, so its destructor does not close the module that the new
// object now owns.
Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::optional<Module> Module::open(const std::filesystem::path& path) {
  // A bare name would make dlopen search the system paths.
  if (!path.has_parent_path()) return std::nullopt;
  // RTLD_NOW makes a module with unresolved functions fail here and not at its first call;
  // RTLD_LOCAL keeps its symbols out of the lookup for modules loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return Module(handle, path);
}

void* Module::symbol(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }

std::string driverFileName(std::string_view name) {
  if (name.size() > 4 && equalNoCase(name.substr(name.size() - 4), ".dll")) name.remove_suffix(4);
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
  for (auto known : kKnownDrivers) {
    if (equalNoCase(known, name)) return "lib" + std::string(known) + ".so";
  }
  return "lib" + std::string(name) + ".so";
}

std::filesystem::path engineModuleDir() {
  Dl_info info{};
  // Looking up this function's own address names the module that contains it, be it a library or
  // the program.
  if (dladdr(reinterpret_cast<void*>(&engineModuleDir), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto file = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) file = info.dli_fname;
  return file.parent_path();
}

void* loadedModuleSymbol(const char* fileName, const char* symbol) {
  void* handle = dlopen(fileName, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, symbol);
  // Only the count taken above goes: the module stays loaded by whoever loaded it.
  dlclose(handle);
  return address;
}

std::vector<std::filesystem::path> driverSearchPath() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("KVISP_DRIVER_PATH")) {
    std::string_view rest = env;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // At the last entry colon is npos and substr takes all that is left. "/a::b:/c" yields /a
      // and /c.
      const auto entry = rest.substr(0, colon);
      // Relative entries would depend on the current directory.
      if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (auto dir = engineModuleDir(); !dir.empty()) {
    dirs.push_back(dir / "kvisp");
    // A program in bin/ that carries the engine: the installation's modules.
    if (dir.filename() == "bin") {
      dirs.push_back(dir.parent_path() / KV_INSTALL_LIB_REL / "kvisp");
      // The build tree keeps lib/ whatever the installation's libdir.
      if (std::string_view(KV_INSTALL_LIB_REL) != "lib") dirs.push_back(dir.parent_path() / "lib" / "kvisp");
    }
  }
  return dirs;
}

}  // namespace kv::platform
