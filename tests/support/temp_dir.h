// A fresh directory for one test's files, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace kv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // The path of a file in the directory.
  [[nodiscard]] std::string file(std::string_view name) const;
  // Writes a file (bytes as given) and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // A file's whole contents; empty when it cannot be read.
  static std::string read(const std::string& path);
  // The names in the directory, sorted.
  [[nodiscard]] std::string listing() const;

 private:
  std::string path_;
};

}  // namespace kv::test
