/*
 * Finds the installed part and protocol files and reads the engine's identification out of its own
 * binary. The name lists start from hostHome, which prefers the environment and otherwise works
 * from the path of the running program. The identification does not depend on that directory: it
 * comes from the file the loader took ispInit from.
 */
#include "host_files.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kvjniisp.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> xmlNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened sets ec and leaves nothing to iterate, so the list is empty
  // and no exception is thrown.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".xml") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

fs::path programDir() {
  std::array<char, 4096> exe{};
  // readlink adds no terminator, so the path is built from the length it returns.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  return fs::path(std::string(exe.data(), static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

fs::path hostHome() {
  if (const char* home = std::getenv("KVISP_HOME"); home != nullptr && *home != '\0') return home;
  return programDir().parent_path() / "share" / "kvisp";
}

std::vector<std::string> partNames() { return xmlNames(hostHome() / "parts"); }

std::vector<std::string> protocolNames() { return xmlNames(hostHome() / "protocols"); }

std::string engineIdentification() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ispInit), &info) == 0 || info.dli_fname == nullptr) return "unknown engine";
  std::ifstream file(info.dli_fname, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr std::string_view kPrefix = "KAVRO_DLL ";
  const auto at = bytes.find(kPrefix);
  std::string text = "unknown engine";
  if (at != std::string::npos) {
    const auto end = bytes.find('\0', at);
    // Without a closing NUL only the prefix is kept, less its trailing space.
    text = bytes.substr(at, end == std::string::npos ? kPrefix.size() : end - at);
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  std::error_code ec;
  const auto path = fs::weakly_canonical(info.dli_fname, ec);
  return text + " (" + (ec ? std::string(info.dli_fname) : path.string()) + ")";
}

}  // namespace kvisp
