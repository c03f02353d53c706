#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kvisp {

namespace {

std::FILE* gConsole = nullptr;

// What went through standard output: its byte count, its last byte, and the
// count when kvisp's own last line was written.
std::atomic<std::uint64_t> gWritten{0};
std::atomic<char> gLastByte{'\n'};
std::atomic<std::uint64_t> gKvispMark{0};

// The filter's side: a line of the engine's that it passed on unended.
std::mutex gFilterLine;
bool gFilterLineOpen = false;
int gSavedStdout = -1;
std::thread gFilter;

bool isFrameLine(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0) ++digits;
  if (digits == 0) return false;
  const auto rest = line.substr(digits);
  return rest.starts_with(" >> ") || rest.starts_with(" << ");
}

bool isBannerLine(std::string_view line) {
  return line.starts_with("***** ") || line == "ispParseElfFile" || line.starts_with("ELF segment ") ||
         line == "Debug Mode ON";
}

// The blank lines that frame each banner in the log are left out: kvisp's
// view of it is one line a banner.
bool shown(std::string_view line, int verbosity) {
  if (line.empty()) return false;
  if (verbosity >= 2) return true;
  if (isFrameLine(line)) return false;
  return verbosity == 1 || !isBannerLine(line);
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A text without its end of line yet that may still turn out to be a line the
// filter hides.
bool mayBeHidden(std::string_view partial) {
  if (partial.empty() || std::isdigit(static_cast<unsigned char>(partial.front())) != 0 || partial.front() == '*') {
    return true;
  }
  for (std::string_view word : {"ispParseElfFile", "ELF segment ", "Debug Mode ON"}) {
    if (word.starts_with(partial) || partial.starts_with(word)) return true;
  }
  return false;
}

void filterLoop(int in, int out, int verbosity) {
  std::string pending;
  bool hiddenSinceOpen = false;  // a hidden line came after the open one: that one has ended
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    const std::lock_guard lock(gFilterLine);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      std::string_view bare = line;
      if (bare.ends_with('\r')) bare.remove_suffix(1);
      if (shown(bare, verbosity)) {
        if (gFilterLineOpen && hiddenSinceOpen) writeAll(out, "\n");
        writeAll(out, std::string(line) + '\n');
        gFilterLineOpen = false;
      } else if (gFilterLineOpen) {
        hiddenSinceOpen = true;
      }
      start = end + 1;
    }
    pending.erase(0, start);
    // Text the engine leaves unended ("Programming memory") is shown now.
    if (!mayBeHidden(pending)) {
      writeAll(out, pending);
      pending.clear();
      gFilterLineOpen = true;
      hiddenSinceOpen = false;
    }
  }
  if (!pending.empty() && shown(pending, verbosity)) writeAll(out, pending);
  ::close(in);
}

ssize_t trackedWrite(void* /*cookie*/, const char* data, std::size_t size) {
  writeAll(STDOUT_FILENO, std::string_view(data, size));
  if (size != 0) {
    gLastByte = data[size - 1];
    gWritten += size;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void trackStandardOutput() {
  const cookie_io_functions_t functions{nullptr, trackedWrite, nullptr, nullptr};
  std::FILE* tracked = ::fopencookie(nullptr, "w", functions);
  if (tracked == nullptr) return;
  std::setvbuf(tracked, nullptr, ::isatty(STDOUT_FILENO) == 1 ? _IOLBF : _IOFBF, BUFSIZ);
  std::fflush(stdout);
  stdout = tracked;  // the engine's stdio output as well as kvisp's
}

void beginConsoleLine() {
  if (gConsole != nullptr) {
    std::fflush(gConsole);
    const std::lock_guard lock(gFilterLine);
    if (gFilterLineOpen) std::fputc('\n', gConsole);
    std::fflush(gConsole);
    gFilterLineOpen = false;
    return;
  }
  std::fflush(stdout);
  if (gWritten != gKvispMark && gLastByte != '\n') std::fputc('\n', stdout);
}

void endConsoleWrite() {
  std::fflush(console());
  gKvispMark = gWritten.load();
}

std::FILE* console() { return gConsole != nullptr ? gConsole : stdout; }

// (standard output's stream is the tracking one, which has no descriptor)
bool consoleIsTerminal() { return ::isatty(gConsole != nullptr ? ::fileno(gConsole) : STDOUT_FILENO) == 1; }

int consoleColumns() {
  winsize size{};
  if (::ioctl(gConsole != nullptr ? ::fileno(gConsole) : STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return 80;
  }
  return size.ws_col;
}

void startLogFilter(int verbosity) {
  if (gFilter.joinable()) return;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  std::fflush(stdout);
  gSavedStdout = ::dup(STDOUT_FILENO);
  const int consoleFd = ::dup(STDOUT_FILENO);
  gConsole = consoleFd >= 0 ? ::fdopen(consoleFd, "w") : nullptr;
  if (gConsole != nullptr) std::setvbuf(gConsole, nullptr, _IOLBF, 0);
  ::dup2(pipeFds[1], STDOUT_FILENO);
  ::close(pipeFds[1]);
  gFilter = std::thread(filterLoop, pipeFds[0], gSavedStdout, verbosity);
}

void stopLogFilter() {
  if (!gFilter.joinable()) return;
  std::fflush(stdout);
  ::dup2(gSavedStdout, STDOUT_FILENO);  // the pipe's last writer goes: the filter sees its end
  gFilter.join();
  ::close(gSavedStdout);
  gSavedStdout = -1;
  if (gConsole != nullptr) std::fclose(gConsole);
  gConsole = nullptr;
}

}  // namespace kvisp
