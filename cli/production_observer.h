// The run as a line's programs read it: the JSON events of --json, the
// production record of --record and the serial number of --serial-from.
//
// With --json standard output carries the events alone: kvisp's own lines
// and the engine's go to standard error, and the engine's warnings become
// warning events too. The record is written, and the serial number settled,
// before the run's end is told: a program that saw a run pass finds its record.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "options.h"
#include "production/events.h"
#include "production/store.h"
#include "run_observer.h"
#include "serial_source.h"

namespace kvisp {

class ProductionObserver : public RunObserver, public SerialSource {
 public:
  // Opens the stores (a store that cannot open fails here, before the
  // engine starts) and, with --json, takes standard output for the events.
  ProductionObserver(const Options& options, const std::vector<BoundCommand>& operations, const char* version);
  ~ProductionObserver() override;
  ProductionObserver(const ProductionObserver&) = delete;
  ProductionObserver& operator=(const ProductionObserver&) = delete;

  [[nodiscard]] bool drawsSerials() const { return serialStore_ != nullptr; }
  // The run's status after the record: a record that could not be written fails the run.
  [[nodiscard]] ExitCode finalStatus() const { return finalStatus_; }

  void operationStarted(const BoundCommand& operation) override;
  void operationEnded(const BoundCommand& operation, ExitCode status) override;
  void stepDone(std::string_view step, double seconds, std::string_view what) override;
  void progress(const ProgressReport& report) override;
  void runEnded(ExitCode status) override;

  DrawnSerial draw() override;

 private:
  void emit(const production::Json& event);
  void captureEngineOutput();
  void releaseEngineOutput();
  void writeRecord(ExitCode status, const production::Failure& failure);

  Options options_;
  std::string station_;
  std::unique_ptr<production::EventWriter> events_;
  int eventFd_ = -1;
  int engineOut_ = -1;  // the read end of what the engine and kvisp print meanwhile
  std::thread engineReader_;

  std::unique_ptr<production::Store> recordStore_;
  std::unique_ptr<production::Store> ownSerialStore_;  // when it is not the record store
  production::Store* serialStore_ = nullptr;
  std::optional<production::Allocation> drawn_;

  production::Record record_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point stepStarted_;
  int stepIndex_ = -1;
  int lastPercent_ = -1;
  ExitCode finalStatus_ = kSuccess;
};

}  // namespace kvisp
