/*
 * Makes a randomly named directory under the system's temporary path, writes, reads and lists
 * files in it, and deletes the whole tree on destruction. The constructor sets path_ once, and a
 * TempDir that exists always has a directory, because running out of attempts throws.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace kv::test {

// As mkdtemp, which not every system's C library has.
TempDir::TempDir() {
  std::random_device seed;
  std::mt19937 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 64 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kv-test-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path candidate = base / name;
    // For a directory that already exists this returns false without an error, so path_ stays
    // empty and the loop draws another name.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace);
      path_ = candidate.string();
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // With an error code, a failed removal is reported there instead of being thrown out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string target = file(name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so it is caught here as well.
  if (!out) throw std::runtime_error("cannot write " + target);
  return target;
}

std::string TempDir::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempDir::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order; sorting lets a test compare the text exactly.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

}  // namespace kv::test
