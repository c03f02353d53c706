#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <mutex>
#include <string>
#include <string_view>

#include "kvjniisp.h"

namespace kvisp {

namespace {

// One writer at a time: the main thread, the progress thread, and the
// engine's workers through the log handler.
std::recursive_mutex gConsole;
bool gLineOpen = false;  // the bar's line, not ended yet; guarded by gConsole
int gVerbosity = 0;

bool isFrameLine(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0) ++digits;
  if (digits == 0) return false;
  const auto rest = line.substr(digits);
  return rest.starts_with(" >> ") || rest.starts_with(" << ");
}

// A frame, or a record of a HEX file the engine writes: the wire's detail.
bool isDataLine(std::string_view line) { return isFrameLine(line) || line.starts_with(':'); }

bool shown(int kind, bool data) { return kind == ISP_LOG_CONSOLE || gVerbosity >= 2 || (gVerbosity == 1 && !data); }

// Each line of the text on a line of its own, the last one ended too:
// "Programming memory" has no line break of its own. Nothing at all, not even
// the end of the bar's line, for a text that shows nothing (the engine logs
// empty texts too).
void engineText(void* /*context*/, int kind, const char* text) {
  if (text == nullptr) return;
  std::string lines;
  std::string_view rest(text);
  // A reply of several lines ("0000=12\r\n0010=FF\r\n") is one frame: all of
  // it is the wire's detail.
  bool data = false;
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (first) data = kind == ISP_LOG_TEXT && isDataLine(line);
    first = false;
    if (!shown(kind, data || isDataLine(line))) continue;
    lines.append(kind == ISP_LOG_CONSOLE ? "kvisp: " : "").append(line).push_back('\n');
  }
  if (lines.empty()) return;
  const ConsoleWrite write;
  std::fputs(lines.c_str(), stderr);
}

}  // namespace

ConsoleWrite::ConsoleWrite(Kind kind) : kind_(kind) {
  gConsole.lock();
  if (gLineOpen && kind_ == Kind::line) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (kind_ == Kind::line) gLineOpen = false;
}

ConsoleWrite::~ConsoleWrite() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (kind_ != Kind::line) gLineOpen = kind_ == Kind::barRedraw;
  gConsole.unlock();
}

std::FILE* console() { return stdout; }

bool consoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int consoleColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void takeEngineText(int verbosity) {
  gVerbosity = verbosity;
  ispSetLogHandler(engineText, nullptr);
}

}  // namespace kvisp
