// One run of kvisp against one target: the engine's session, started when the
// first operation needs it and ended when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "checked_read.h"
#include "file_formats.h"
#include "options.h"
#include "run_observer.h"
#include "run_target.h"
#include "serial_source.h"

namespace kvisp {

class Session {
 public:
  // Reports its steps to `observer`, which outlives it.
  Session(Options options, RunTarget target, RunObserver& observer);
  ~Session();  // ispExit
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] const RunTarget& target() const { return target_; }
  [[nodiscard]] RunObserver& observer() const { return observer_; }

  // Starts the engine (and its Java host layer) and selects the part; once.
  void start();
  // start, then the hardware's driver module and protocol engine, and the
  // time-out; nothing reaches the target yet. Once.
  void selectHardware();
  // selectHardware, then the port, the auto-ISP pulse and the
  // synchronisation with the boot loader; once.
  void connect();
  // connect without the auto-ISP pulse and the synchronisation, for a box
  // that is no boot loader (the on-chip-debug programmer); once.
  void openLine();
  // connect, then the memory of -m selected on the host and the target;
  // once.
  void selectMemory();
  // selectHardware, then the memory of -m selected for the image, on the
  // host alone while the line is not open yet.
  void selectImage();

  // Whether the line opened for this run has gone since (unplugged, hung
  // up); false before it opened and where the hardware cannot tell.
  [[nodiscard]] bool lineGone() const;

  // Tells the observer that `step` is done, begun at `since`.
  void stepDone(std::string_view step, std::chrono::steady_clock::time_point since, std::string_view what = {}) const;

  // What later operations of the run share: the memory selected on the
  // target, and what the run has put into the image (files, fill, serial
  // numbers): the range it covers and, in order, what put it there.
  bool memorySelected = false;
  std::optional<Range> image;
  std::string imageSources;
  void addToImage(Range range, std::string_view source);
  // The input files as the engine loads them (a raw binary or standard input
  // made Intel HEX), each made once a run.
  std::map<std::string, std::unique_ptr<InputImage>> inputImages;
  // The pool serialize draws from; none: serialize takes its number from the command line.
  SerialSource* serials = nullptr;

 private:
  Options options_;
  RunTarget target_;
  RunObserver& observer_;
  bool started_ = false;
  bool hardwareSelected_ = false;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point lineOpened_;
  bool connected_ = false;
};

}  // namespace kvisp
