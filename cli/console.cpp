#include "console.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

namespace kvisp {

namespace {

std::FILE* gConsole = nullptr;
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

bool shown(std::string_view line, int verbosity) {
  if (verbosity >= 2) return true;
  if (isFrameLine(line)) return false;
  if (verbosity == 1) return true;
  return !isBannerLine(line) && !line.empty();
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void filterLoop(int in, int out, int verbosity) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      std::string_view bare = line;
      if (bare.ends_with('\r')) bare.remove_suffix(1);
      if (shown(bare, verbosity)) writeAll(out, std::string(line) + '\n');
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty() && shown(pending, verbosity)) writeAll(out, pending);
  ::close(in);
}

}  // namespace

std::FILE* console() { return gConsole != nullptr ? gConsole : stdout; }

bool consoleIsTerminal() { return ::isatty(::fileno(console())) == 1; }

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
