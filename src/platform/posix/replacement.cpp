#include "platform/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file.h"
#include "platform/temporary_file.h"

namespace kv::platform {

namespace {

constexpr int kMaxLinks = 40;  // as the system's own limit on a path's links

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names, through any symbolic links, also when the last link
// names nothing yet: writing through a dangling link creates the file it
// names, as opening it for writing would. Empty when the links loop.
std::string resolvedTarget(std::string_view target) {
  std::string path(target);
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char named[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), named, sizeof named - 1);
    if (n < 0) return path;
    std::string next(named, static_cast<std::size_t>(n));
    if (!next.starts_with('/')) next = directoryOf(path).append("/").append(next);
    path = std::move(next);
  }
  errno = ELOOP;
  return {};
}

}  // namespace

Replacement beginReplacement(std::string_view target) {
  Replacement replacement;
  replacement.target = resolvedTarget(target);
  const std::string& path = replacement.target;
  if (path.empty()) {
    replacement.error = errno != 0 ? errno : ENOENT;
    return replacement;
  }
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    replacement.error = EISDIR;
    return replacement;
  }
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    replacement.error = errno;
    return replacement;
  }
  // Renaming over /dev/null or a FIFO would put a plain file in its place,
  // and over a file of several names would leave the others on the old
  // contents: those are written in place.
  if (exists && (!S_ISREG(existing.st_mode) || existing.st_nlink > 1)) {
    replacement.fd = openFile(path.c_str(), FileAccess::replace);
    if (replacement.fd < 0) replacement.error = errno;
    return replacement;
  }

  // Like mkstemp, but created with the default permissions (the umask applies).
  replacement.fd = createTemporaryFile(
      directoryOf(path) + "/." + fileNameOf(path) + ".",
      [](const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); },
      replacement.temporary);
  if (replacement.fd < 0) {
    replacement.error = errno;
    return replacement;
  }
  if (exists) {
    // The replaced file's owner and group, where the process may give them
    // (root may; another user may keep only a group of its own), then its
    // permission bits, which a change of owner may have cleared.
    if (::fchown(replacement.fd, existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(replacement.fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(replacement.fd, existing.st_mode & 07777);
  }
  return replacement;
}

bool completeReplacement(const Replacement& replacement) {
  return replacement.temporary.empty() || ::rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0;
}

void abandonReplacement(const Replacement& replacement) {
  if (!replacement.temporary.empty()) ::unlink(replacement.temporary.c_str());
}

}  // namespace kv::platform
