/*
 * Keeps the live state of each station and renders it for people and programs. Events pass through
 * applyEvent() while a run goes on; runEnded() then closes the run with its exit status. The rest
 * reads the state: stationJson() gives one station as data, tableLines() a table of the current
 * moment and summaryLines() the totals, with worstStatus() as the gang's exit status. Two
 * functions here change the state, and neither locks, so callers that share it between threads
 * must do so.
 */
#include "production/station_state.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kvisp::production {

namespace {

// A missing key and a value of another type both give an empty text, so an incomplete event does
// not stop the display.
std::string textOf(const Json& e, const char* key) {
  const auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename T>
T numberOf(const Json& e, const char* key, T otherwise = T{}) {
  const auto it = e.find(key);
  return it != e.end() && it->is_number() ? it->get<T>() : otherwise;
}

// Units step at 1024, not 1000: 1536 gives "1.5 kB/s" and 500 gives "500 B/s".
std::string rateText(double rate) {
  std::array<char, 32> text{};
  if (rate >= 1024.0 * 1024.0) {
    std::snprintf(text.data(), text.size(), "%.1f MB/s", rate / (1024.0 * 1024.0));
  } else if (rate >= 1024.0) {
    std::snprintf(text.data(), text.size(), "%.1f kB/s", rate / 1024.0);
  } else {
    std::snprintf(text.data(), text.size(), "%.0f B/s", rate);
  }
  return text.data();
}

// The width counts bytes, and a shorter text is not padded.
std::string fitted(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

// Kinds not named here are ignored. A new run clears the progress and the message but leaves the
// pass and failure counts and the worst status, which add up over runs.
void applyEvent(StationState& s, const Json& e) {
  const std::string kind = textOf(e, "event");
  if (kind == "run-start") {
    s.part = textOf(e, "part");
    s.phase = "running";
    s.step.clear();
    s.percent = 0;
    s.rate = 0;
    s.bytesDone = s.bytesTotal = 0;
    s.message.clear();
  } else if (kind == "step-start") {
    s.step = textOf(e, "step");
    s.percent = 0;
    s.rate = 0;
    s.bytesDone = s.bytesTotal = 0;
  } else if (kind == "progress") {
    // Clamped because the table and the JSON use the number as it stands; 130 becomes 100 and a
    // missing value 0.
    s.percent = std::clamp(numberOf<int>(e, "percent"), 0, 100);
    s.bytesDone = numberOf<std::uint64_t>(e, "bytes_done");
    s.bytesTotal = numberOf<std::uint64_t>(e, "bytes_total");
    s.rate = numberOf<double>(e, "rate");
  } else if (kind == "serial") {
    s.serial = textOf(e, "text");
  } else if (kind == "run-end") {
    s.message = textOf(e, "message");
    const std::string detail = textOf(e, "detail");
    // "no answer" with the detail "timeout" becomes "no answer (timeout)"; without a message it is
    // just "(timeout)". The phase stays "running" until runEnded() is called.
    if (!detail.empty()) s.message += (s.message.empty() ? "" : " ") + ("(" + detail + ")");
  }
}

void runEnded(StationState& s, int status, const std::string& why) {
  s.status = status;
  // The worst status does not fall again: runs ending in 0, 3 and 0 leave status 0 but worst 3.
  s.worst = std::max(s.worst, status);
  s.result = std::string(resultName(status));
  if (status == 0) {
    ++s.passes;
    // A pass shows as complete even if the last progress event stopped short; a failure keeps the
    // percentage it reached.
    s.percent = 100;
  } else {
    ++s.failures;
  }
  // An empty reason leaves the message from the run-end event in place, so that event has to be
  // applied before this call.
  if (!why.empty()) s.message = why;
  s.phase = "done";
}

Json stationJson(const StationState& s) {
  return Json{{"name", s.name},
              {"part", s.part},
              {"phase", s.phase},
              {"step", s.step},
              {"percent", s.percent},
              {"bytes_done", s.bytesDone},
              {"bytes_total", s.bytesTotal},
              {"rate", s.rate},
              {"result", s.result},
              {"status", s.status},
              {"passes", s.passes},
              {"failures", s.failures},
              {"serial", s.serial},
              {"message", s.message}};
}

std::vector<std::string> tableLines(const std::vector<StationState>& states, std::size_t width) {
  // Seven is the length of the heading "station". The column grows with the longest name up to 24
  // characters; longer names are cut.
  std::size_t nameWidth = 7;
  for (const auto& s : states) nameWidth = std::max(nameWidth, std::min<std::size_t>(s.name.size(), 24));
  std::vector<std::string> lines;
  std::array<char, 256> line{};
  std::snprintf(line.data(), line.size(), "%-*s  %-10s %-12s %-5s %-10s %s", static_cast<int>(nameWidth), "station",
                "part", "step", "done", "rate", "result");
  lines.push_back(fitted(line.data(), width));
  for (const auto& s : states) {
    std::string result = s.phase == "running"   ? "running"
                         : s.phase == "waiting" ? "waiting for the next board"
                                                : s.result;
    // The counts appear from the second run on, or while waiting for a board; a single run is told
    // by its result alone.
    if (s.passes + s.failures > 1 || s.phase == "waiting") {
      result += " (" + std::to_string(s.passes) + " passed, " + std::to_string(s.failures) + " failed)";
    }
    if (s.phase == "done" && s.status != 0 && !s.message.empty()) result += ": " + s.message;
    // The precisions cut long texts so the columns stay aligned. Three digits, the percent sign
    // and two spaces fill the same six places as the heading's five and one. The buffer ends a
    // line at 255 characters, however large the width.
    std::snprintf(line.data(), line.size(), "%-*.*s  %-10.10s %-12.12s %3d%%  %-10s %s", static_cast<int>(nameWidth),
                  static_cast<int>(nameWidth), s.name.c_str(), s.part.c_str(), s.step.c_str(), s.percent,
                  s.rate > 0 ? rateText(s.rate).c_str() : "", result.c_str());
    lines.push_back(fitted(line.data(), width));
  }
  return lines;
}

std::vector<std::string> summaryLines(const std::vector<StationState>& states) {
  std::vector<std::string> lines;
  int passes = 0;
  int failures = 0;
  for (const auto& s : states) {
    passes += s.passes;
    failures += s.failures;
    // The counts cover all runs, while result, status and message belong to the latest.
    std::string line = s.name + ": " + std::to_string(s.passes) + " passed, " + std::to_string(s.failures) +
                       " failed; last " + (s.result.empty() ? "none" : s.result) + " (status " +
                       std::to_string(s.status) + ")";
    if (!s.serial.empty()) line += ", serial " + s.serial;
    if (s.status != 0 && !s.message.empty()) line += ": " + s.message;
    lines.push_back(line);
  }
  lines.push_back("gang: " + std::to_string(states.size()) + " stations, " + std::to_string(passes) + " passed, " +
                  std::to_string(failures) + " failed; exit status " + std::to_string(worstStatus(states)));
  return lines;
}

// Takes each station's worst, not its latest status, so a failure followed by a pass still shows
// in the exit status. No stations give 0.
int worstStatus(const std::vector<StationState>& states) {
  int worst = 0;
  for (const auto& s : states) worst = std::max(worst, s.worst);
  return worst;
}

}  // namespace kvisp::production
