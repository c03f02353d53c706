/*
 * Finds the Java runtime and the host application from environment variables, build-time defaults
 * and the installation's layout, and builds the JVM options that go with them. Values found this
 * way pass through setting, which turns an empty or overlong one into nullopt, so callers see a
 * single kind of absence. The file checks take an error_code, so a failed lookup gives an empty
 * result and not an exception.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/module.h"

namespace kv::platform {

namespace {

std::optional<std::string> setting(std::string value) {
  if (value.empty() || value.size() > kMaxSettingLength) return std::nullopt;
  return value;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return setting(value);
}

// A JAVA_HOME that is set wins, even when it holds no runtime: the user chose it.
std::optional<std::string> javaHome() {
  // A JAVA_HOME that is empty or too long gives nullopt here, without falling back to the build's
  // directory.
  if (std::getenv("JAVA_HOME") != nullptr) return environment("JAVA_HOME");
  return setting(KV_BUILD_JAVA_HOME);
}

}  // namespace

std::optional<std::string> javaCurrentVersion() {
  const auto home = javaHome();
  if (!home) return std::nullopt;
  std::ifstream release(std::filesystem::path(*home) / "release");
  std::string line;
  constexpr std::string_view key = "JAVA_VERSION=";
  while (std::getline(release, line)) {
    if (line.starts_with(key)) {
      std::string version = line.substr(key.size());
      std::erase(version, '"');
      if (auto value = setting(version)) return value;
    }
  }
  // A runtime without a release file still has a version, just not a named one.
  return std::string("default");
}

std::optional<std::string> javaRuntimeLib(std::string_view /*version*/) {
  const auto home = javaHome();
  if (!home) return std::nullopt;
  const auto lib = std::filesystem::path(*home) / "lib" / "server" / "libjvm.so";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(lib, ec)) return std::nullopt;
  return setting(lib.string());
}

const char* javaRuntimeModuleName() { return "libjvm.so"; }

std::optional<std::string> hostApplicationPath() {
  if (auto home = environment("KVISP_HOME")) return home;
  // <prefix>/<libdir>/libKvJniIsp.so -> <prefix>/<datadir>/kvisp
  auto prefix = engineModuleDir();
  if (prefix.empty()) return std::nullopt;
  // Climbs one level for each component of the library directory: with lib/x86_64-linux-gnu,
  // /usr/lib/x86_64-linux-gnu gives /usr. A trailing slash makes an empty component, which must
  // not count.
  for (const auto& part : std::filesystem::path(KV_INSTALL_LIB_REL)) {
    if (!part.empty()) prefix = prefix.parent_path();
  }
  const auto share = prefix / KV_INSTALL_SHARE_REL;
  std::error_code ec;
  if (!std::filesystem::is_directory(share, ec)) return std::nullopt;
  return setting(share.string());
}

std::string classPathOption(std::string_view hostPath) {
  return "-Djava.class.path=" + std::string(hostPath) + "/bin/drev.jar";
}

std::vector<std::string> classDataArchiveOptions(std::string_view hostPath,
                                                 const std::vector<std::string>& userOptions) {
  // The user's own options about class data sharing win: an archive added beside them could
  // contradict them.
  for (const auto& option : userOptions) {
    if (option.starts_with("-Xshare") || option.starts_with("-XX:SharedArchiveFile")) return {};
  }
  const std::filesystem::path bin = std::filesystem::path(hostPath) / "bin";
  const auto archive = bin / "drev.jsa";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(archive, ec)) return {};
  const auto archiveTime = std::filesystem::last_write_time(archive, ec);
  if (ec) return {};
  const auto jarTime = std::filesystem::last_write_time(bin / "drev.jar", ec);
  // An archive older than drev.jar may describe an earlier jar, so it is left out; equal times
  // pass.
  if (ec || archiveTime < jarTime) return {};
  return {"-XX:SharedArchiveFile=" + archive.string(), "-Xlog:cds=off", "-Xlog:cds+dynamic=off"};
}

}  // namespace kv::platform
