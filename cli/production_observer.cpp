/*
 * Turns the callbacks of one run into JSON events, a stored record and a settled serial number.
 * The constructor opens the stores and, with events on, diverts standard output into a pipe that a
 * reader thread drains; the callbacks then fill record_ and emit events as the run goes. A number
 * taken by draw stays open until runEnded, which settles it and writes the record before it emits
 * the last event, because a failed write changes the status that event carries.
 */
#include "production_observer.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "kvjniisp.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;
namespace pr = production;

std::string hostName() {
  char name[256] = {};
  // The buffer starts zeroed and its last byte is held back, so a name cut to fit still ends in a
  // null.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// The port as a record shows it.
std::string portText(const Options& o) {
  if (o.hardware == "usb") {
    // The first variable that is set and not empty wins; an empty one counts as unset.
    for (const char* setting : {"KVISP_USB_DEVICE", "KVISP_USB_SERIAL"}) {
      if (const char* value = std::getenv(setting); value != nullptr && *value != '\0') return value;
    }
    return "usb";
  }
  // Port /dev/ttyUSB0 with canNode 5 becomes "/dev/ttyUSB0 node 5".
  if (o.hardware == "can-serial") return o.port + " node " + std::to_string(o.canNode);
  return o.port;
}

[[noreturn]] void storeFailed(const std::string& what, const std::exception& e) {
  std::fprintf(stderr, "kvisp: %s: %s\n", what.c_str(), e.what());
  throw Exit{kFailure};
}

// One write may take only part of the text, so the rest is sent in further rounds. An error other
// than an interruption drops the remainder silently, which lets the reader thread go on draining
// the pipe.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ProductionObserver::ProductionObserver(const Options& options, const std::vector<BoundCommand>& operations,
                                       const char* version)
    : options_(options), station_(options.stationName.empty() ? hostName() : options.stationName) {
  record_.time = pr::SystemClock::now();
  record_.station = station_;
  record_.port = portText(options);
  record_.part = options.part;
  record_.hardware = options.hardware;
  record_.kvispVersion = version;
  try {
    if (!options.record.empty()) recordStore_ = std::make_unique<pr::Store>(options.record);
  } catch (const std::exception& e) {
    storeFailed("cannot open the record store", e);
  }
  try {
    if (!options.serialFrom.empty()) {
      // Sharing one Store object is what lets writeRecord settle the number together with the
      // record. The comparison is of the option texts as given.
      if (recordStore_ && options.serialFrom == options.record) {
        serialStore_ = recordStore_.get();
      } else {
        ownSerialStore_ = std::make_unique<pr::Store>(options.serialFrom);
        serialStore_ = ownSerialStore_.get();
      }
      if (!serialStore_->pool(options.serialPool)) {
        usageError("there is no serial pool \"" + options.serialPool + "\" in " + serialStore_->name(),
                   "kvisp serial-pool STORE lists them; kvisp serial-pool STORE --add NAME ... adds one");
      }
    }
  } catch (const pr::StoreError& e) {
    storeFailed("cannot open the serial store", e);
  }
  if (options.json) {
    // A reader that goes away must not kill the run in the middle of a block.
    ::signal(SIGPIPE, SIG_IGN);
    // Must come before the first emit: events_ is created in here, and emit does nothing without
    // it.
    captureEngineOutput();
    std::vector<std::string> names;
    names.reserve(operations.size());
    for (const auto& op : operations) names.push_back(op.name());
    emit(pr::runStartEvent({version, options.part, options.hardware, record_.port, names}));
  }
}

ProductionObserver::~ProductionObserver() { releaseEngineOutput(); }

void ProductionObserver::captureEngineOutput() {
  // Text buffered so far belongs to the old standard output; unflushed, it would come out through
  // the pipe.
  std::fflush(stdout);
  int fds[2];
  eventFd_ = ::dup(STDOUT_FILENO);
  if (eventFd_ < 0 || ::pipe(fds) != 0) throw std::runtime_error("cannot keep standard output for the events");
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  engineOut_ = fds[0];
  events_ = std::make_unique<pr::EventWriter>(eventFd_);
  // What anyone prints goes on to standard error; the engine's warnings
  // ("WARNING: The user program and the bootloader overlap!") are events too.
  engineReader_ = std::thread([this] {
    // Holds the unfinished line between reads: "WARN" followed by "ING: x\n" gives one event, not
    // none.
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(engineOut_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      writeAll(STDERR_FILENO, std::string_view(chunk, static_cast<std::size_t>(n)));
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
        std::string line = pending.substr(start, end - start);
        start = end + 1;
        // Carriage returns go from both ends, so "\rWARNING: x\r" still passes the prefix test
        // below as "WARNING: x".
        while (!line.empty() && (line.front() == '\r' || line.back() == '\r')) {
          line.erase(line.front() == '\r' ? 0 : line.size() - 1, 1);
        }
        if (line.starts_with("WARNING")) emit(pr::warningEvent(line));
      }
      pending.erase(0, start);
    }
  });
}

void ProductionObserver::releaseEngineOutput() {
  if (engineOut_ < 0) return;
  // Flushed while standard output is still the pipe, or the buffered text would land among the
  // events.
  std::fflush(stdout);
  ::dup2(eventFd_, STDOUT_FILENO);  // the pipe's last writer goes: the reader sees its end
  // The thread reads from engineOut_ until the pipe ends, so it is joined before that descriptor
  // closes.
  if (engineReader_.joinable()) engineReader_.join();
  ::close(engineOut_);
  engineOut_ = -1;
}

void ProductionObserver::emit(const pr::Json& event) {
  if (!events_) return;
  pr::Json e = event;
  // Only a station named in the options is tagged; the host name that stands in for a missing one
  // goes to the record alone.
  if (!options_.stationName.empty()) e["station"] = station_;
  events_->write(e);
}

void ProductionObserver::operationStarted(const BoundCommand& operation) {
  ++stepIndex_;
  stepStarted_ = Clock::now();
  // With -1 here even a first report of 0 percent differs and is sent.
  lastPercent_ = -1;
  const auto& values = operation.values;
  // A program step always sets the hash, a verify only while there is none: program a.hex, then
  // verify b.hex keeps the hash of a.hex. A file that gives no hash leaves it empty, so a later
  // verify may still fill it.
  if ((operation.name() == "program" || (operation.name() == "verify" && record_.imageSha256.empty())) &&
      !values.empty() && !values[0].empty()) {
    record_.imageSha256 = pr::fileSha256(values[0]).value_or("");
  }
  emit(pr::stepStartEvent(operation.name(), stepIndex_));
}

void ProductionObserver::operationEnded(const BoundCommand& operation, ExitCode status) {
  const double seconds = std::chrono::duration<double>(Clock::now() - stepStarted_).count();
  record_.steps.push_back({operation.name(), std::string(pr::resultName(status)), seconds});
  emit(pr::stepEndEvent(operation.name(), stepIndex_, status, seconds));
}

void ProductionObserver::stepDone(std::string_view step, double seconds, std::string_view what) {
  emit(pr::stageEvent(step, seconds, what));
  // The device's identification for its record, once the line is up; a
  // protocol without the reads leaves it empty.
  if (step == "connect" && recordStore_ && record_.signature.empty() && ispReadSignatureBytes() == 1) {
    std::string value = ispGetLastResult();
    while (!value.empty() && value.back() == ' ') value.pop_back();
    record_.signature = value;
  }
}

void ProductionObserver::progress(const ProgressReport& r) {
  // Reports of 41, 41 and 42 percent give two events; the last report of a step passes even when
  // its percentage is unchanged.
  if (!events_ || (!r.last && r.percent == lastPercent_)) return;
  lastPercent_ = r.percent;
  emit(pr::progressEvent({r.step, r.percent, r.doneBytes, r.totalBytes, r.seconds}));
}

DrawnSerial ProductionObserver::draw() {
  // drawn_ stays set for the rest of the run, since writeRecord needs the allocation to settle it.
  if (drawn_) usageError("serialize draws one number a run");
  try {
    drawn_ = serialStore_->allocate(options_.serialPool, station_, pr::processHolder());
  } catch (const pr::StoreError& e) {
    storeFailed("cannot draw a serial number", e);
  }
  const pr::SerialPool& pool = drawn_->pool;
  DrawnSerial serial{pool.address, drawn_->value, pool.radix, pool.format, pr::serialText(pool, drawn_->value)};
  record_.serialPool = pool.name;
  record_.serial = drawn_->value;
  record_.serialText = serial.text;
  emit(pr::serialEvent(pool.name, drawn_->value, serial.text));
  return serial;
}

void ProductionObserver::writeRecord(ExitCode status, const pr::Failure& failure) {
  record_.status = status;
  record_.result = std::string(pr::resultName(status));
  record_.failure = failure;
  record_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  std::optional<pr::Settlement> settlement;
  if (drawn_) settlement = pr::Settlement{*drawn_, status == kSuccess};
  try {
    if (recordStore_) {
      // The number settles in the record's own transaction when both live in one store.
      const bool together = settlement && serialStore_ == recordStore_.get();
      // With two stores the number settles first; if that throws, the append is skipped and no
      // record is written.
      if (settlement && !together) serialStore_->settle(*settlement);
      record_.id = recordStore_->append(record_, together ? settlement : std::nullopt);
    } else if (settlement) {
      serialStore_->settle(*settlement);
    }
  } catch (const pr::StoreError& e) {
    std::fprintf(stderr, "kvisp: the record of this device could not be written: %s\n", e.what());
    // No Exit is thrown here, because runEnded still has to emit the end event with this status.
    finalStatus_ = kFailure;
  }
}

void ProductionObserver::runEnded(ExitCode status) {
  finalStatus_ = status;
  pr::Failure failure;
  if (status != kSuccess) {
    const char* message = ispGetLastErrorMssg();
    const char* detail = ispGetLastErrorDetail();
    failure.code = ispGetLastError();
    failure.message = message != nullptr ? message : "";
    failure.detail = detail != nullptr ? detail : "";
  }
  // A drawn number needs settling even when no record store is open.
  if (recordStore_ || drawn_) writeRecord(status, failure);
  // A run that passed but whose append threw now has kFailure against kSuccess and no engine
  // message, so it gets this one. A message the engine left is kept.
  if (finalStatus_ != status && failure.message.empty()) failure.message = "the record could not be written";
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  emit(pr::runEndEvent(finalStatus_, failure, seconds));
}

}  // namespace kvisp
