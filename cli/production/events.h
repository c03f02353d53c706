// kvisp's event stream: one JSON object a line, for programs that drive kvisp
// (a line's test station, the gang parent, the operator page).
//
// Every event has "schema" (the stream's version, kEventSchema), "event" (its
// kind), "time" (UTC, ISO 8601 with milliseconds) and, from a gang, "station".
// Within one schema version fields are only ever added: a reader ignores what
// it does not know, and nothing it knows is renamed or removed. The shapes are
// in share/kvisp/events.schema.json, which the tests hold real runs to.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisp::production {

inline constexpr int kEventSchema = 1;

using Json = nlohmann::json;
using SystemClock = std::chrono::system_clock;

// "2026-03-01T12:34:56.789Z"
std::string isoTime(SystemClock::time_point at);
// The inverse, for filters and stored times; nothing when the text is no such time
// (a date alone, "2026-03-01", is its midnight).
std::optional<SystemClock::time_point> parseIsoTime(std::string_view text);

// The fields every event starts with.
Json event(std::string_view kind, SystemClock::time_point at = SystemClock::now());

struct RunStart {
  std::string kvispVersion;
  std::string part;
  std::string hardware;
  std::string port;  // the serial line, the USB device's selection or the CAN adapter's line and node
  std::vector<std::string> operations;
};
Json runStartEvent(const RunStart& start);

// An operation of the command line ("program") starts and ends; "result" is
// "pass", "fail" or "stopped", with kvisp's exit status for it.
Json stepStartEvent(std::string_view step, int index);
Json stepEndEvent(std::string_view step, int index, int status, double seconds);

// A stage inside an operation is done ("connect", "load"), with what it did.
Json stageEvent(std::string_view stage, double seconds, std::string_view what);

struct ProgressState {
  std::string_view step;
  int percent = 0;
  std::uint64_t doneBytes = 0;
  std::uint64_t totalBytes = 0;
  double seconds = 0;  // since the step started
};
// With the rate in bytes a second (0 before any time has passed).
Json progressEvent(const ProgressState& progress);

Json warningEvent(std::string_view text);

// The serial number a device is given, drawn from a pool or from the command line.
Json serialEvent(std::string_view pool, std::int64_t number, std::string_view text);

// What the engine's register said of a failure; all empty on success.
struct Failure {
  int code = 0;
  std::string message;
  std::string detail;
};
Json runEndEvent(int status, const Failure& failure, double seconds);

// "pass", "fail" or "stopped" for an exit status.
std::string_view resultName(int status);

// Writes events to a descriptor, one line each, whole lines only even when
// several threads write.
class EventWriter {
 public:
  explicit EventWriter(int fd) : fd_(fd) {}
  void write(const Json& event);

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace kvisp::production
