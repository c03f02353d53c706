// Who owns a serial line: decided by locks that die with their owner, never
// by the terminal's exclusive flag, which outlives a killed program.
//   - the advisory flock on the terminal, which the system drops with the
//     last descriptor of the program that took it;
//   - the UUCP lock file that terminal programs use, /var/lock/LCK..<name>,
//     holding the owner's process id: a file naming a process that no longer
//     runs is stale and is removed.
#pragma once

#include <sys/types.h>

#include <string>

namespace kv::rs232 {

// The lock file's name for a device path: the path below /dev (after the
// links are followed) with each '/' as '_': /dev/ttyUSB0 -> LCK..ttyUSB0,
// /dev/pts/3 -> LCK..pts_3.
std::string lockFileName(const char* devicePath);

// The process id a lock file holds (ten-digit text, or the old four-byte
// binary form), 0 when it holds none.
pid_t lockFileOwner(const std::string& contents);

// The UUCP lock file of one line, taken for this process and removed when it
// goes (only while it still names this process).
class LineLockFile {
 public:
  LineLockFile() = default;
  // The lock file at `path` (kLockDirectory + "/" + lockFileName(device)).
  explicit LineLockFile(std::string path) : path_(std::move(path)) {}
  LineLockFile(LineLockFile&& other) noexcept;
  LineLockFile& operator=(LineLockFile&& other) noexcept;
  LineLockFile(const LineLockFile&) = delete;
  LineLockFile& operator=(const LineLockFile&) = delete;
  ~LineLockFile() { release(); }

  enum class Result { taken, busy, unavailable };
  // Takes the lock file, removing a stale one first. busy: a live process
  // holds it (its id in `owner`). unavailable: the directory takes no file
  // (missing, or not writable for this user); the line is then held by its
  // flock alone.
  Result take(pid_t& owner);
  void release();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool held_ = false;
};

inline constexpr const char* kLockDirectory = "/var/lock";

}  // namespace kv::rs232
