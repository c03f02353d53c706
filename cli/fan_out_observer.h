// Tells several observers, in order, what a run reports.
#pragma once

#include <vector>

#include "run_observer.h"

namespace kvisp {

// Passes each event on at once to every observer, in the order of the list. The pointers are not
// owned: whoever builds the list must keep the observers alive as long as this object is used, and
// none may be null, as they are called unchecked.
class FanOutObserver : public RunObserver {
 public:
  explicit FanOutObserver(std::vector<RunObserver*> observers) : observers_(std::move(observers)) {}

  void operationStarted(const BoundCommand& operation) override {
    for (auto* o : observers_) o->operationStarted(operation);
  }
  void operationEnded(const BoundCommand& operation, ExitCode status) override {
    for (auto* o : observers_) o->operationEnded(operation, status);
  }
  void stepDone(std::string_view step, double seconds, std::string_view what) override {
    for (auto* o : observers_) o->stepDone(step, seconds, what);
  }
  void progress(const ProgressReport& report) override {
    for (auto* o : observers_) o->progress(report);
  }
  void runEnded(ExitCode status) override {
    for (auto* o : observers_) o->runEnded(status);
  }

 private:
  std::vector<RunObserver*> observers_;
};

}  // namespace kvisp
