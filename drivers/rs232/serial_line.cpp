#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "descriptor_wait.h"

namespace kv::rs232 {

namespace {

using drivers::Clock;
using drivers::Ready;
using drivers::waitFor;

constexpr std::array<std::pair<std::int32_t, speed_t>, 14> kSpeeds = {{
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
}};

// The terminal's exclusive flag is set (by this open's owner or a program
// gone; only a privileged open gets this far on such a line).
bool flaggedExclusive(int fd) {
  int held = 0;
  return ::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0;
}

std::string systemText(int error) { return std::strerror(error); }

// A descriptor that is closed unless released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The terminal's exclusive flag (TIOCEXCL), set here and cleared again unless
// kept: a failed open leaves the flag as it found it (a stale flag stays).
class ExclusiveUse {
 public:
  explicit ExclusiveUse(int fd) : wasSet_(flaggedExclusive(fd)), fd_(::ioctl(fd, TIOCEXCL) == 0 ? fd : -1) {}
  ~ExclusiveUse() {
    if (fd_ >= 0 && !wasSet_) ::ioctl(fd_, TIOCNXCL);
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  void keep() { fd_ = -1; }

 private:
  bool wasSet_;
  int fd_;
};

// Characters the line has still to send: those queued in the driver, and one
// while a UART still shifts out the last (lines that cannot tell, such as
// pseudo-terminals and most USB adapters, count it as sent). Nothing when the
// line has gone.
std::optional<int> unsentOf(int fd) {
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return std::nullopt;
  if (queued > 0) return queued;
  unsigned int status = 0;
  if (::ioctl(fd, TIOCSERGETLSR, &status) == 0 && (status & TIOCSER_TEMT) == 0) return 1;
  return 0;
}

}  // namespace

bool waitUntilSent(const std::function<std::optional<int>()>& unsent, std::chrono::microseconds charTime,
                   std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = unsent();
    if (!left) return false;
    if (*left <= 0) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // About the time the rest needs, but looking again at least every 10 ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>({charTime * *left, std::chrono::milliseconds(10), deadline - now}));
  }
}

bool configure(termios& tio, const LineSettings& s) {
  const auto speed = speedOf(s.baud);
  if (!speed || s.dataBits < 5 || s.dataBits > 8 || s.parity > 2 || s.stopBits > 2) return false;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[s.dataBits - 5];
  if (s.parity != 0) tio.c_cflag |= PARENB;
  if (s.parity == 1) tio.c_cflag |= PARODD;
  // Two stop bits; with five data bits the UART sends one and a half.
  if (s.stopBits != 0) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return ::cfsetispeed(&tio, *speed) == 0 && ::cfsetospeed(&tio, *speed) == 0;
}

std::optional<speed_t> speedOf(std::int32_t baud) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud) return speed;
  }
  return std::nullopt;
}

bool SerialLine::fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

bool SerialLine::open(const char* path, const LineSettings& settings) {
  close();
  failure_.clear();
  if (path == nullptr) return fail("no port named");
  if (!speedOf(settings.baud)) return fail("unsupported baud rate " + std::to_string(settings.baud));
  // Non-blocking, so that a line waiting for its carrier cannot stall the open.
  OwnedFd fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return fail(error == EBUSY ? "busy: another program has it for its exclusive use" : systemText(error));
  }
  if (::isatty(fd.get()) != 1) return fail("not a terminal");
  // Ownership is by locks that die with their owner: the flock, then the
  // lock file terminal programs use. TIOCEXCL then keeps other programs out.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail("busy: another program holds its lock");
  LineLockFile lockFile(std::string(kLockDirectory) + "/" + lockFileName(path));
  pid_t owner = 0;
  if (lockFile.take(owner) == LineLockFile::Result::busy) {
    return fail("busy: process " + std::to_string(owner) + " holds " + lockFile.path());
  }
  ExclusiveUse exclusive(fd.get());
  termios tio{};
  if (!exclusive || ::tcgetattr(fd.get(), &tio) != 0) return fail(systemText(errno));
  if (!configure(tio, settings)) return fail("the settings are not offered");
  if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0 || ::tcflush(fd.get(), TCIFLUSH) != 0) {
    return fail("the line refuses the settings: " + systemText(errno));
  }
  exclusive.keep();
  fd_ = fd.release();
  lockFile_ = std::move(lockFile);
  // Ten bits a character: start, eight data, stop.
  charTime_ = std::chrono::microseconds(10'000'000 / settings.baud + 1);
  return true;
}

void SerialLine::close() {
  readAhead_.clear();
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  // The lock file goes while the terminal is still held: once it is closed,
  // its name (a pty's number) may be given to another program at once.
  lockFile_.release();
  ::close(fd_);
  fd_ = -1;
}

bool SerialLine::write(std::string_view text) {
  if (fd_ < 0) return false;
  // The line needs the text's own time; a second beyond it means it is stuck.
  const auto deadline = Clock::now() + std::chrono::seconds(1) + 2 * charTime_ * static_cast<long>(text.size());
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitFor(fd_, POLLOUT, deadline) == Ready::yes) continue;
    return false;
  }
  // Not tcdrain: it waits without a limit on a transmitter that is stuck.
  return waitUntilSent([this] { return unsentOf(fd_); }, charTime_, deadline);
}

std::size_t SerialLine::read(std::span<char> buffer, std::int32_t count, char end, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return 0;
  const std::size_t limit = count > 0 ? std::min(buffer.size(), static_cast<std::size_t>(count)) : buffer.size();
  const auto deadline = Clock::now() + timeout;
  return readAhead_.read(buffer.first(limit), end, [&](std::span<char> space) { return readLine(space, deadline); });
}

std::size_t SerialLine::readLine(std::span<char> space, Clock::time_point deadline) {
  bool readable = false;  // poll said so since the last read
  for (;;) {
    const ssize_t n = ::read(fd_, space.data(), space.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // In raw mode an empty line reads as 0 or EAGAIN; any other error, or
    // nothing read although poll said there was, is a line that has gone.
    if ((n < 0 && errno != EAGAIN) || readable) return 0;
    if (waitFor(fd_, POLLIN, deadline) != Ready::yes) return 0;
    readable = true;
  }
}

void SerialLine::purge() {
  readAhead_.clear();
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

bool SerialLine::setModemLines(int lines, bool on) {
  if (fd_ < 0) return false;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &lines) == 0;
}

}  // namespace kv::rs232
