#include "platform/registry.h"

#include <windows.h>

#include <array>

namespace kv::platform {

namespace {

constexpr const char* kJavaRuntimeKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
constexpr const char* kHostApplicationKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\drev.exe";

// A text value under HKEY_LOCAL_MACHINE, read with query access only. At most
// kMaxSettingLength bytes of data, its terminator included; a longer value,
// one of another type or one that is not there counts as missing.
std::optional<std::string> machineValue(const std::string& key, const char* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::array<char, kMaxSettingLength> data{};
  DWORD size = data.size();
  DWORD type = REG_NONE;
  const LSTATUS status = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  // The stored text need not carry its terminator; it ends at the first one.
  std::string value(data.data(), size);
  if (const auto end = value.find('\0'); end != std::string::npos) value.resize(end);
  return value;
}

}  // namespace

std::optional<std::string> javaCurrentVersion() { return machineValue(kJavaRuntimeKey, "CurrentVersion"); }

std::optional<std::string> javaRuntimeLib(std::string_view version) {
  return machineValue(std::string(kJavaRuntimeKey) + "\\" + std::string(version), "RuntimeLib");
}

const char* javaRuntimeModuleName() { return "jvm.dll"; }

std::optional<std::string> hostApplicationPath() { return machineValue(kHostApplicationKey, "Path"); }

// Glued as the host application installs itself: no separator is added.
std::string classPathOption(std::string_view hostPath) {
  return "-Djava.class.path=" + std::string(hostPath) + "\\bin\\drev.exe";
}

// No archive is recorded for a Windows installation.
std::vector<std::string> classDataArchiveOptions(std::string_view /*hostPath*/,
                                                 const std::vector<std::string>& /*userOptions*/) {
  return {};
}

}  // namespace kv::platform
