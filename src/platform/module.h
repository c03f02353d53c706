// Run-time loading of shared modules: the driver modules and the Java runtime.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// One loaded module; unloads itself when it goes.
class Module {
 public:
  // Loads a module by its full path (never searched for).
  static std::optional<Module> open(const std::filesystem::path& path);

  // Loads a driver module by the name the hardware table gives ("kvrs232",
  // "KvLibUsbDfu.dll", ...) from the driver search path; nullopt when no
  // directory of the path holds a module that loads.
  static std::optional<Module> loadDriver(std::string_view name);

  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // The address of an exported symbol, or nullptr.
  [[nodiscard]] void* symbol(const char* name) const;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  Module(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::filesystem::path path_;
};

// "kvrs232" -> "libKvRs232.so", "KvCanPeak.dll" -> "libKvCanPeak.so". Empty
// for a name that could leave the search directory.
std::string driverFileName(std::string_view name);

// Each directory of KVISP_DRIVER_PATH, then kvisp/ beside the module that
// holds this engine (for a program in bin/, <libdir>/kvisp of its
// installation). Never the current directory, never the system paths.
std::vector<std::filesystem::path> driverSearchPath();

// The directory of the module (shared library or program) holding the engine.
std::filesystem::path engineModuleDir();

// An export of a module that the process has already loaded under this file
// name (its soname), or nullptr; never loads anything.
void* loadedModuleSymbol(const char* fileName, const char* symbol);

}  // namespace kv::platform
