#include "session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "console.h"
#include "failure.h"
#include "hardware.h"
#include "host_files.h"
#include "kvjniisp.h"
#include "memories.h"
#include "sync_retries.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

[[noreturn]] void unknownPart(const std::string& part) {
  const auto names = partNames();
  std::string known;
  std::string sameButCase;
  for (const auto& name : names) {
    if (!known.empty()) known += ", ";
    known += name;
    if (lowered(name) == lowered(part)) sameButCase = name;
  }
  std::string hint =
      "known parts: " + (known.empty() ? std::string("none installed") : known) + " (names are case-sensitive)";
  if (!sameButCase.empty()) hint += "; did you mean " + sameButCase + "?";
  usageError("unknown part \"" + part + "\"", hint);
}

}  // namespace

Session::Session(Options options, RunObserver& observer) : options_(std::move(options)), observer_(observer) {}

Session::~Session() {
  if (started_) ispExit();
  stopLogFilter();
}

void Session::start() {
  if (started_) return;
  const auto since = Clock::now();
  // Debug output goes through the filter from the first banner on.
  const bool debug = options_.verbosity > 0 || !options_.logFile.empty();
  if (debug && options_.verbosity < 2) startLogFilter(options_.verbosity);
  if (ispInit() != 1) {
    std::fprintf(stderr, "kvisp: cannot start the engine's Java host layer (error %d)\n", ispGetLastError());
    std::fprintf(stderr,
                 "kvisp: the Java runtime is found through JAVA_HOME and the host layer through KVISP_HOME "
                 "(now %s)\n",
                 hostHome().c_str());
    throw Exit{kFailure};
  }
  started_ = true;
  if (!options_.logFile.empty()) ispOpenLogFile(options_.logFile.c_str());
  if (debug) ispSetDebugMode(1);
  if (ispGetDeviceIndex(options_.part.c_str()) < 0) unknownPart(options_.part);
  if (ispSelectDevice(options_.part.c_str()) != 1) stepFailed(Step::engine, "selecting " + options_.part);
  stepDone("start", since, options_.part);
}

void Session::openLine() {
  if (lineOpen_) return;
  start();
  const auto since = Clock::now();  // the connection's time counts from here
  const Hardware* hardware = findHardware(options_.hardware);
  if (ispSelectCommHardware(hardware->code) != 1) {
    stepFailedAs("selecting the hardware " + options_.hardware, kCannotConnect,
                 "its driver module is looked for in KVISP_DRIVER_PATH, then in lib/kvisp of the installation");
  }
  if (options_.timeoutSeconds && ispSetTimeout(*options_.timeoutSeconds, 1) != 1) {
    stepFailed(Step::engine, "setting the time-out");
  }
  hardware->open(options_);
  lineOpen_ = true;
  lineOpened_ = since;
}

void Session::connect() {
  if (connected_) return;
  openLine();
  const auto since = lineOpened_;
  const Hardware* hardware = findHardware(options_.hardware);
  if (options_.autoIsp) ispSetAutoIsp(1, 1);
  if (!synchroniseWithRetries(options_.quiet)) {
    stepFailedAs("synchronising with the boot loader", kCannotConnect,
                 "tried " + std::to_string(kSyncTries) +
                     " times: is the target in its boot loader, and the line's rate the one it expects?");
  }
  if (hardware->confirm != nullptr) hardware->confirm(options_);
  connected_ = true;
  stepDone("connect", since, options_.hardware + " " + hardware->describe(options_));
}

void Session::selectMemory() {
  if (memorySelected) return;
  connect();
  // The door answers 1 even where the target refused (the code stays in the
  // register); 0 means nothing was selected, and the operation would work on
  // whatever memory was selected before.
  if (ispSelectMemory(*memoryIndex(options_.memory)) != 1) {
    stepFailed(Step::target, "selecting the memory " + options_.memory);
  }
  memorySelected = true;
}

bool Session::lineGone() const {
  if (!lineOpen_) return false;
  const Hardware* hardware = findHardware(options_.hardware);
  return hardware->gone != nullptr && hardware->gone(options_);
}

void Session::stepDone(std::string_view step, Clock::time_point since, std::string_view what) const {
  observer_.stepDone(step, std::chrono::duration<double>(Clock::now() - since).count(), what);
}

}  // namespace kvisp
