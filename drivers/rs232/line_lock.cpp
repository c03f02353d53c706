#include "line_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace kv::rs232 {

namespace {

std::string contentsOf(const std::string& path, std::size_t limit = 64) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  std::size_t size = 0;
  while (size < limit) {
    const ssize_t n = ::read(fd, text.data() + size, limit - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(size);
  return text;
}

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// When a process started, in seconds since the epoch, from /proc; nothing
// where the system does not say.
std::optional<long long> startTime(pid_t pid) {
  const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat", 1024);
  const std::size_t close = stat.rfind(')');  // the command's name may hold anything
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string ticksAfterBoot;
  for (int field = 3; field <= 22; ++field) {  // field 22: the start, in clock ticks after boot
    if (!(fields >> ticksAfterBoot)) return std::nullopt;
  }
  std::ifstream system("/proc/stat");
  const long ticks = ::sysconf(_SC_CLK_TCK);
  for (std::string line; ticks > 0 && std::getline(system, line);) {
    if (line.starts_with("btime ")) return std::atoll(line.c_str() + 6) + std::atoll(ticksAfterBoot.c_str()) / ticks;
  }
  return std::nullopt;
}

// A lock file's process holds the line while it runs, unless the id has
// since gone to a process that started after the file was written: ids are
// reused, and a busy machine reuses them within minutes.
bool holdsLock(pid_t pid, const std::string& lockPath) {
  if (!alive(pid)) return false;
  struct stat file {};
  const auto started = startTime(pid);
  if (!started || ::stat(lockPath.c_str(), &file) != 0) return true;
  constexpr long long kClockSlack = 2;  // the boot time is given in whole seconds
  return *started <= static_cast<long long>(file.st_mtime) + kClockSlack;
}

}  // namespace

std::string lockFileName(const char* devicePath) {
  char resolved[PATH_MAX];
  std::string path = ::realpath(devicePath, resolved) != nullptr ? resolved : devicePath;
  constexpr std::string_view kDev = "/dev/";
  if (path.starts_with(kDev)) path.erase(0, kDev.size());
  while (path.starts_with('/')) path.erase(0, 1);
  for (char& c : path) {
    if (c == '/') c = '_';
  }
  return "LCK.." + path;
}

pid_t lockFileOwner(const std::string& contents) {
  // Binary lock files hold the id as a native int of four bytes.
  if (contents.size() == sizeof(std::int32_t)) {
    std::int32_t pid = 0;
    std::memcpy(&pid, contents.data(), sizeof pid);
    return pid > 0 ? pid : 0;
  }
  char* end = nullptr;
  const long pid = std::strtol(contents.c_str(), &end, 10);
  if (end == contents.c_str() || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

LineLockFile::LineLockFile(LineLockFile&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

LineLockFile& LineLockFile::operator=(LineLockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

LineLockFile::Result LineLockFile::take(pid_t& owner) {
  owner = 0;
  const pid_t self = ::getpid();
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(self));
  // Written whole under a name of this process's own, then linked into
  // place: another program never finds the lock file half written.
  const std::string temporary = path_ + ".tmp" + std::to_string(self);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // The lock of a process still running is honoured even where this
    // process may not write one of its own.
    owner = lockFileOwner(contentsOf(path_));
    return holdsLock(owner, path_) && owner != self ? Result::busy : Result::unavailable;
  }
  const bool written = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
  ::close(fd);
  Result result = Result::unavailable;
  for (int attempt = 0; written && attempt < 2; ++attempt) {
    if (::link(temporary.c_str(), path_.c_str()) == 0) {
      held_ = true;
      result = Result::taken;
      break;
    }
    if (errno != EEXIST) break;
    owner = lockFileOwner(contentsOf(path_));
    if (holdsLock(owner, path_) && owner != self) {
      result = Result::busy;
      break;
    }
    // Stale: its process has gone (or it names none, or this one).
    ::unlink(path_.c_str());
  }
  ::unlink(temporary.c_str());
  return result;
}

void LineLockFile::release() {
  if (!std::exchange(held_, false)) return;
  if (lockFileOwner(contentsOf(path_)) == ::getpid()) ::unlink(path_.c_str());
}

}  // namespace kv::rs232
