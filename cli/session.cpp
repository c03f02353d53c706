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
#include "sync_retries.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Session::Session(Options options, RunTarget target, RunObserver& observer)
    : options_(std::move(options)), target_(std::move(target)), observer_(observer) {}

Session::~Session() {
  if (started_) ispExit();
}

void Session::start() {
  if (started_) return;
  const auto since = Clock::now();
  // The engine's text reaches kvisp from the first banner on.
  const bool debug = options_.verbosity > 0 || !options_.logFile.empty();
  takeEngineText(options_.verbosity);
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
  const std::string& part = target_.part.name;
  if (ispSelectDevice(part.c_str()) != 1) stepFailed(Step::engine, "selecting " + part);
  // (not "start", which starts the application)
  stepDone("engine", since, target_.partGiven ? part : "the serial line of the debug programmer");
}

void Session::selectHardware() {
  if (hardwareSelected_) return;
  start();
  const Hardware* hardware = target_.hardware;
  if (ispSelectCommHardware(hardware->code) != 1) {
    stepFailedAs("selecting the hardware " + std::string(hardware->name), kCannotConnect,
                 "its driver module is looked for in KVISP_DRIVER_PATH, then in lib/kvisp of the installation");
  }
  if (options_.timeoutSeconds && ispSetTimeout(*options_.timeoutSeconds, 1) != 1) {
    stepFailed(Step::engine, "setting the time-out");
  }
  hardwareSelected_ = true;
}

void Session::openLine() {
  if (lineOpen_) return;
  selectHardware();
  lineOpened_ = Clock::now();  // the connection's time counts from here
  target_.hardware->open(options_, target_);
  lineOpen_ = true;
}

void Session::connect() {
  if (connected_) return;
  openLine();
  const auto since = lineOpened_;
  const Hardware* hardware = target_.hardware;
  if (options_.autoIsp) ispSetAutoIsp(1, 1);
  if (!synchroniseWithRetries(options_.quiet)) {
    stepFailedAs("synchronising with the boot loader", kCannotConnect,
                 "tried " + std::to_string(kSyncTries) +
                     " times: is the target in its boot loader, and the line's rate the one it expects?");
  }
  if (hardware->confirm != nullptr) hardware->confirm(options_);
  connected_ = true;
  stepDone("connect", since, std::string(hardware->name) + " " + hardware->describe(options_));
}

void Session::selectMemory() {
  if (memorySelected) return;
  connect();
  // The door answers 1 even where the target refused (the code stays in the
  // register); 0 means nothing was selected, and the operation would work on
  // whatever memory was selected before.
  if (ispSelectMemory(target_.memory.index) != 1) {
    stepFailed(Step::target, "selecting the memory " + target_.memory.name);
  }
  memorySelected = true;
}

void Session::selectImage() {
  if (memorySelected) return;
  selectHardware();
  // Before the line opens the selection reaches the host's image only: the
  // command to the target finds no port (the log still shows it), and the
  // door answers 1 whatever the target did. The host starts on the flash.
  if (lineOpen_ || target_.memory.index != 0) ispSelectMemory(target_.memory.index);
  memorySelected = lineOpen_;
}

void Session::addToImage(Range range, std::string_view source) {
  image = image ? Range{std::min(image->low, range.low), std::max(image->high, range.high)} : range;
  // (a file loaded again adds nothing new to say)
  if (imageSources == source || imageSources.ends_with(", " + std::string(source))) return;
  if (!imageSources.empty()) imageSources += ", ";
  imageSources += source;
}

bool Session::lineGone() const {
  if (!lineOpen_) return false;
  const Hardware* hardware = target_.hardware;
  return hardware->gone != nullptr && hardware->gone(options_);
}

void Session::stepDone(std::string_view step, Clock::time_point since, std::string_view what) const {
  observer_.stepDone(step, std::chrono::duration<double>(Clock::now() - since).count(), what);
}

}  // namespace kvisp
