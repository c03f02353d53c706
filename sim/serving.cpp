#include "sim/serving.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kv::sim {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The process id in a file, written whole under a name of its own and then
// renamed into place, so that a script never reads half of it; removed at the
// end while it still names this process.
class PidFile {
 public:
  explicit PidFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    const std::string text = std::to_string(::getpid()) + "\n";
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail("--pid-file " + path_);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      errno = error;
      fail("--pid-file " + path_);
    }
  }
  ~PidFile() {
    if (path_.empty()) return;
    std::array<char, 32> text{};
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (n > 0 && std::atol(text.data()) == ::getpid()) ::unlink(path_.c_str());
  }
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

 private:
  std::string path_;
};

// The signals that end the serving, taken through a descriptor: nothing runs
// in a signal handler. Blocked before the target's thread starts, so that
// thread inherits the mask and never takes them.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Waits until a stop signal comes or, when `watchStdin`, standard input ends;
// the lines read on the way go to `onLine`.
void waitForTheEnd(bool watchStdin, const std::function<void(std::string_view)>& onLine = {}) {
  const sigset_t set = stopSignals();
  const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signals < 0) fail("signalfd");
  std::array<pollfd, 2> watched{{{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
  std::array<char, 256> chunk{};
  std::string line;
  for (;;) {
    const int n = ::poll(watched.data(), watchStdin ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
      for (ssize_t i = 0; i < got && onLine; ++i) {
        const char c = chunk[static_cast<std::size_t>(i)];
        // A person's line, not a file: what runs past a screenful is dropped.
        if (c != '\n') {
          if (line.size() < chunk.size()) line += c;
          continue;
        }
        onLine(line);
        line.clear();
      }
    }
  }
  ::close(signals);
}

int serveInForeground(const ServeOptions& options, const std::function<std::string()>& makeTarget) {
  const std::string port = makeTarget();
  const PidFile pid(options.pidFile);
  std::printf("%s\n", port.c_str());
  std::fflush(stdout);
  waitForTheEnd(true, options.onLine);
  return 0;
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// What the caller's process had open (a test harness's pipes, a terminal)
// stays with the caller: a background process holding one would keep a
// waiting reader from its end.
void closeInherited(int keep) {
  std::vector<int> open;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > STDERR_FILENO && fd != keep) open.push_back(fd);
  }
  for (const int fd : open) ::close(fd);
}

// The background process: its own session, no terminal, its standard streams
// on /dev/null (a script's $(...) returns as soon as the port is printed).
[[noreturn]] void serveDetached(int report, const ServeOptions& options,
                                const std::function<std::string()>& makeTarget) {
  int status = 0;
  try {
    ::setsid();
    closeInherited(report);
    const std::string port = makeTarget();
    const PidFile pid(options.pidFile);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) fail("/dev/null");
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    ::close(null);
    writeAll(report, "ok " + port + "\n");
    ::close(report);
    waitForTheEnd(false);
  } catch (const std::exception& e) {
    writeAll(report, std::string(e.what()) + "\n");
    status = 1;
  }
  // The target (made by makeTarget, owned by the caller's frame) stops with
  // the process; nothing else is left to undo.
  std::fflush(nullptr);
  ::_exit(status);
}

int detach(const ServeOptions& options, const std::function<std::string()>& makeTarget) {
  std::array<int, 2> report{};
  if (::pipe2(report.data(), O_CLOEXEC) != 0) fail("pipe");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    ::close(report[0]);
    serveDetached(report[1], options, makeTarget);
  }
  ::close(report[1]);
  std::string text;
  std::array<char, 256> chunk{};
  for (;;) {
    const ssize_t n = ::read(report[0], chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  if (!text.starts_with("ok ")) {
    ::waitpid(child, nullptr, 0);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    throw std::runtime_error(text.empty() ? "the background process ended before it served" : text);
  }
  std::printf("%s", text.substr(3).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int serve(const ServeOptions& options, const std::function<std::string()>& makeTarget) {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return options.detach ? detach(options, makeTarget) : serveInForeground(options, makeTarget);
}

}  // namespace kv::sim
