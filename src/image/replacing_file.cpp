#include "image/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/file.h"

namespace kv::image {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr int kNameAttempts = 64;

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

ReplacingFile::ReplacingFile(std::string_view target) : target_(resolvedTarget(target)) {
  if (target_.empty()) {
    error_ = errno != 0 ? errno : ENOENT;
    return;
  }
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    error_ = EISDIR;
    return;
  }
  if (exists && ::access(target_.c_str(), W_OK) != 0) {
    error_ = errno;
    return;
  }
  // Renaming over /dev/null or a FIFO would put a plain file in its place,
  // and over a file of several names would leave the others on the old
  // contents: those are written in place.
  if (exists && (!S_ISREG(existing.st_mode) || existing.st_nlink > 1)) {
    fd_ = UniqueFd(platform::openFile(target_.c_str(), platform::FileAccess::replace));
    if (!fd_) error_ = errno;
    if (fd_) buffer_.resize(kBufferSize);
    return;
  }

  // Like mkstemp, but created with the default permissions (the umask applies).
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string stem = directoryOf(target_) + "/." + fileNameOf(target_) + ".";
  for (int attempt = 0; attempt < kNameAttempts && !fd_; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", static_cast<unsigned>(random()));
    std::string name = stem + suffix;
    fd_ = UniqueFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_) {
      temporary_ = std::move(name);
    } else if (errno != EEXIST) {
      error_ = errno;
      return;
    }
  }
  if (!fd_) {
    error_ = EEXIST;
    return;
  }
  if (exists) {
    // The replaced file's owner and group, where the process may give them
    // (root may; another user may keep only a group of its own), then its
    // permission bits, which a change of owner may have cleared.
    if (::fchown(fd_.get(), existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd_.get(), static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(fd_.get(), existing.st_mode & 07777);
  }
  buffer_.resize(kBufferSize);
}

ReplacingFile::~ReplacingFile() {
  if (committed_ || temporary_.empty()) return;
  fd_.reset();
  ::unlink(temporary_.c_str());
}

void ReplacingFile::write(std::string_view text) {
  if (!fd_ || failed_) return;
  while (!text.empty()) {
    if (used_ == buffer_.size() && !flush()) return;
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool ReplacingFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_.get(), buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return true;
}

bool ReplacingFile::commit() {
  if (!fd_ || failed_ || !flush()) return false;
  if (!fd_.reset()) {
    error_ = errno;
    return false;
  }
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace kv::image
