/*
 * Builds kvisp's events as JSON objects and writes each as one line to a descriptor. The builders
 * take their common fields from event() and add their own, so an event's time is the moment it was
 * built, not written. EventWriter turns the object into text before it takes its lock, then holds
 * the lock until the whole line is out. The two time functions convert between a time point and
 * its UTC text, to the millisecond.
 */
#include "production/events.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "exit_codes.h"

namespace kvisp::production {

std::string isoTime(SystemClock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text.data();
}

// Reads the date, then an optional time, fraction and "Z"; at marks how far the text is used up,
// and anything left over after a time makes it no time at all.
std::optional<SystemClock::time_point> parseIsoTime(std::string_view text) {
  std::tm utc{};
  int millis = 0;
  const std::string s(text);
  int used = 0;
  // The %n stores how many characters were read, so the next part starts there however many digits
  // the numbers had.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &used) != 3) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(used);
  if (at < s.size()) {
    if (s[at] != 'T' && s[at] != ' ') return std::nullopt;
    int more = 0;
    if (std::sscanf(s.c_str() + at + 1, "%2d:%2d:%2d%n", &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &more) != 3) {
      return std::nullopt;
    }
    at += 1 + static_cast<std::size_t>(more);
    if (at < s.size() && s[at] == '.') {
      int digits = 0;
      if (std::sscanf(s.c_str() + at + 1, "%3d%n", &millis, &digits) != 1) return std::nullopt;
      // Scales a short fraction to milliseconds: ".5" reads 5 with one digit and becomes 500,
      // ".05" reads 5 with two and becomes 50. A fourth digit is left unread and fails the length
      // test below.
      for (int d = digits; d < 3; ++d) millis *= 10;
      at += 1 + static_cast<std::size_t>(digits);
    }
    if (at < s.size() && s[at] == 'Z') ++at;
    if (at != s.size()) return std::nullopt;
  }
  // The month is still 1 to 12 here, as written; std::tm wants 0 to 11 and years since 1900, hence
  // the shifts after this test. Second 60 lets a leap second through.
  if (utc.tm_mon < 1 || utc.tm_mon > 12 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 ||
      utc.tm_sec > 60) {
    return std::nullopt;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::time_t seconds = timegm(&utc);
  return SystemClock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

Json event(std::string_view kind, SystemClock::time_point at) {
  // Json keeps its keys sorted, so the order here is not the order on the line.
  return Json{{"schema", kEventSchema}, {"event", kind}, {"time", isoTime(at)}};
}

Json runStartEvent(const RunStart& start) {
  Json e = event("run-start");
  e["kvisp"] = start.kvispVersion;
  e["part"] = start.part;
  e["hardware"] = start.hardware;
  e["port"] = start.port;
  e["operations"] = start.operations;
  return e;
}

Json stepStartEvent(std::string_view step, int index) {
  Json e = event("step-start");
  e["step"] = step;
  e["index"] = index;
  return e;
}

Json stepEndEvent(std::string_view step, int index, int status, double seconds) {
  Json e = event("step-end");
  e["step"] = step;
  e["index"] = index;
  e["result"] = resultName(status);
  e["status"] = status;
  e["seconds"] = seconds;
  return e;
}

Json stageEvent(std::string_view stage, double seconds, std::string_view what) {
  Json e = event("stage");
  e["stage"] = stage;
  e["seconds"] = seconds;
  e["what"] = what;
  return e;
}

Json progressEvent(const ProgressState& p) {
  Json e = event("progress");
  e["step"] = p.step;
  e["percent"] = p.percent;
  e["bytes_done"] = p.doneBytes;
  e["bytes_total"] = p.totalBytes;
  e["seconds"] = p.seconds;
  e["rate"] = p.seconds > 0 ? static_cast<double>(p.doneBytes) / p.seconds : 0.0;
  return e;
}

Json warningEvent(std::string_view text) {
  Json e = event("warning");
  e["text"] = text;
  return e;
}

Json serialEvent(std::string_view pool, std::int64_t number, std::string_view text) {
  Json e = event("serial");
  e["pool"] = pool;
  e["number"] = number;
  e["text"] = text;
  return e;
}

Json runEndEvent(int status, const Failure& failure, double seconds) {
  Json e = event("run-end");
  e["status"] = status;
  e["result"] = resultName(status);
  e["seconds"] = seconds;
  e["code"] = failure.code;
  e["message"] = failure.message;
  e["detail"] = failure.detail;
  return e;
}

std::string_view resultName(int status) {
  // Any status other than these two counts as a failure, so a new exit status needs no change
  // here.
  if (status == kSuccess) return "pass";
  if (status == kStopped) return "stopped";
  return "fail";
}

void EventWriter::write(const Json& event) {
  // Texts from a target or a file may hold any byte: replace what is no UTF-8
  // rather than lose the event.
  std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace);
  line.push_back('\n');
  // Held over the whole loop: a long line may take several writes, and another thread's line must
  // not land between them.
  const std::lock_guard lock(mutex_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a reader that went away; the run goes on
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kvisp::production
