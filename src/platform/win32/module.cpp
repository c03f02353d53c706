#include "platform/module.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

namespace kv::platform {

namespace {

HMODULE handleOf(void* handle) { return static_cast<HMODULE>(handle); }

bool endsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, tail.data(), 4, ".dll", 4) == CSTR_EQUAL;
}

}  // namespace

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) FreeLibrary(handleOf(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Module::~Module() {
  if (handle_ != nullptr) FreeLibrary(handleOf(handle_));
}

std::optional<Module> Module::open(const std::filesystem::path& path) {
  // A bare name would make the loader search the current directory and PATH.
  if (!path.has_parent_path()) return std::nullopt;
  // The module's own dependencies are looked for beside it, and the system
  // shows no box of its own for a module that will not load.
  DWORD previous = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
  HMODULE handle = LoadLibraryExA(path.string().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (quiet) SetThreadErrorMode(previous, nullptr);
  if (handle == nullptr) return std::nullopt;
  return Module(handle, path);
}

void* Module::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(handleOf(handle_), name));
}

// The names as the hardware table gives them, with the system's extension
// where they have none: file names are not case-sensitive here.
std::string driverFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos) {
    return {};
  }
  return endsWithDll(name) ? std::string(name) : std::string(name) + ".dll";
}

std::filesystem::path engineModuleDir() {
  HMODULE self = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&engineModuleDir), &self) == 0) {
    return {};
  }
  char file[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(self, file, sizeof file);
  if (n == 0 || n >= sizeof file) return {};
  return std::filesystem::path(std::string(file, n)).parent_path();
}

void* loadedModuleSymbol(const char* fileName, const char* symbol) {
  // Only a module already in the process; its count is left as it is.
  HMODULE handle = GetModuleHandleA(fileName);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(handle, symbol));
}

// Each directory of KVISP_DRIVER_PATH (';' between them), then the directory
// of the engine's DLL, where the modules are installed beside it.
std::vector<std::filesystem::path> driverSearchPath() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("KVISP_DRIVER_PATH")) {
    std::string_view rest = env;
    while (!rest.empty()) {
      const auto semicolon = rest.find(';');
      const std::filesystem::path entry(std::string(rest.substr(0, semicolon)));
      // Relative entries would depend on the current directory.
      if (entry.is_absolute()) dirs.push_back(entry);
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  if (auto dir = engineModuleDir(); !dir.empty()) dirs.push_back(dir);
  return dirs;
}

}  // namespace kv::platform
