/*
 * Looks at a serial device from outside the engine to explain a failed open or to notice that a
 * line has vanished. serialPortHint goes from the path to the device, its permissions, its locks
 * and the baud rate, and returns the first obstacle it meets as advice. serialLineGone is a
 * yes-or-no look at an open line. Both respect a replay: the hint is then empty, and the probe's
 * answer comes from the recording and not from the device.
 */
#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "frame_recording.h"

namespace kvisp {

namespace {

// The rates the serial module sets.
constexpr std::array<unsigned, 14> kRates = {1200,  1800,   2400,   4800,   9600,   19200,  38400,
                                             57600, 115200, 230400, 460800, 500000, 576000, 921600};

// Falls back to the number when the group has no entry.
std::string groupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

// Whether a look at the line says it has gone (see serialLineGone).
bool lineLooksGone(const std::string& path) {
  struct stat info {};
  // Other errors, such as a directory that may not be searched, do not prove the device gone and
  // count as still there.
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENODEV || errno == ENXIO;
  // A second descriptor of the line: closing it is not the last close, so
  // the line keeps its signals.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EIO || errno == ENODEV || errno == ENXIO;
  pollfd p{fd, POLLIN, 0};
  // poll reports a hang-up or error without being asked for it, and the timeout of 0 makes this a
  // look that does not wait.
  const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
  ::close(fd);
  return hungUp;
}

}  // namespace

bool isSupportedBaudRate(unsigned baud) {
  for (const unsigned rate : kRates) {
    if (rate == baud) return true;
  }
  return false;
}

std::string supportedBaudRates() {
  std::string text;
  for (const unsigned rate : kRates) {
    if (!text.empty()) text += ", ";
    text += std::to_string(rate);
  }
  return text;
}

// The checks run from the general to the particular, since a later one makes sense only when the
// earlier ones passed.
std::string serialPortHint(const std::string& path, unsigned baud) {
  if (replaying()) return {};
  if (path.empty()) return "no port given: name it with -p, for example -p /dev/ttyUSB0";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return path + ": no such file (serial adapters usually appear as /dev/ttyUSB* or /dev/ttyACM*)";
    }
    return path + ": " + std::strerror(errno);
  }
  if (!S_ISCHR(info.st_mode)) return path + " is not a terminal device";
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
  // becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      // Joining the group helps only if the group may both read and write; with mode 0600 that
      // advice would be useless.
      if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return path + ": permission denied; only its owner may open it";
      }
      const std::string group = groupName(info.st_gid);
      return path + ": permission denied; add your user to the group \"" + group + "\" (sudo usermod -aG " + group +
             " $USER) and log in again";
    }
    if (error == EBUSY) return path + " is busy: another program holds it open";
    return path + ": " + std::strerror(error);
  }
  std::string hint;
  termios settings{};
  // A character device such as /dev/null opens but has no terminal settings. The lock tried next
  // is advisory, so it finds only programs that lock the line as well, and it ends when fd is
  // closed.
  if (::tcgetattr(fd, &settings) != 0) {
    hint = path + " is not a serial line";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    hint = path + " is busy: another program holds it";
  } else if (!isSupportedBaudRate(baud)) {
    hint = "unsupported baud rate " + std::to_string(baud) + "; the serial line takes " + supportedBaudRates();
  }
  ::close(fd);
  return hint;
}

bool serialLineGone(const std::string& path) {
  // The name must match the one noted below, or a replay would not find the recorded answer.
  if (replaying()) return replayedProbe("lineGone");
  const bool gone = lineLooksGone(path);
  noteProbe("lineGone", gone);
  return gone;
}

}  // namespace kvisp
