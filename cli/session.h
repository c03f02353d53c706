// One run of kvisp against one target: the engine's session, started when the
// first operation needs it and ended when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "options.h"
#include "run_observer.h"
#include "serial_source.h"

namespace kvisp {

class Session {
 public:
  // Reports its steps to `observer`, which outlives it.
  Session(Options options, RunObserver& observer);
  ~Session();  // ispExit
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] RunObserver& observer() const { return observer_; }

  // Starts the engine (and its Java host layer) and selects the part; once.
  void start();
  // start, then the hardware, the port, the time-out, the auto-ISP pulse and
  // the synchronisation with the boot loader; once.
  void connect();
  // connect without the auto-ISP pulse and the synchronisation, for a box
  // that is no boot loader (the on-chip-debug programmer); once.
  void openLine();
  // connect, then the memory of -m selected on the host and the target;
  // once.
  void selectMemory();

  // Whether the line opened for this run has gone since (unplugged, hung
  // up); false before it opened and where the hardware cannot tell.
  [[nodiscard]] bool lineGone() const;

  // Tells the observer that `step` is done, begun at `since`.
  void stepDone(std::string_view step, std::chrono::steady_clock::time_point since, std::string_view what = {}) const;

  // What later operations of the run share: the memory selected on the
  // target, and the file last loaded into the image.
  bool memorySelected = false;
  std::string loadedFile;
  // The pool serialize draws from; none: serialize takes its number from the command line.
  SerialSource* serials = nullptr;

 private:
  Options options_;
  RunObserver& observer_;
  bool started_ = false;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point lineOpened_;
  bool connected_ = false;
};

}  // namespace kvisp
