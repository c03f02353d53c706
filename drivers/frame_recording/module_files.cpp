/*
 * Finds the file that holds this code by asking the dynamic loader about one of its own addresses,
 * and reads a file into memory chunk by chunk under a size limit.
 */
#include "module_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::frames {

std::filesystem::path ownPath() {
  // The address of a function in this module makes dladdr name this module and not the program
  // that loaded it. A failed lookup gives an empty path.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownPath), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // Counted from the bytes read, before they are appended, so the limit holds even for a file
    // that grows meanwhile. A file of exactly `limit` bytes passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      why = "larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace kv::frames
