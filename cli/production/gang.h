// The gang: one list of operations on many targets at once. Each station runs
// in a kvisp of its own (the engine holds one session a process, and a fault
// or hang in one station must never stop another), started with --json; the
// gang reads their events, keeps each station's state and tells its
// listeners (the terminal table, the JSON stream, the operator page).
//
// A station whose kvisp gives no sign of life for the silence time-out is
// killed and ends with the time-out status; one that is killed ends failed;
// the others go on. interrupt() asks every station to stop after its block
// (a second call: at once). With repeat, each station then waits for its
// board to be taken away and the next one's boot loader to answer, and runs
// again, until interrupted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "production/events.h"
#include "production/station.h"
#include "production/station_state.h"

namespace kvisp::production {

struct GangOptions {
  std::string program;                      // kvisp itself
  std::vector<std::string> arguments;       // the options every station shares, and the operations
  std::vector<std::string> probeArguments;  // the shared options and one sync, for waiting on a board
  bool repeat = false;
  std::chrono::milliseconds silence{std::chrono::seconds(300)};
  std::chrono::milliseconds probeInterval{std::chrono::seconds(1)};
};

class GangListener {
 public:
  virtual ~GangListener() = default;
  // A station's event (tagged with its name), and its state after it; the
  // gang's own events come with no station (index npos).
  virtual void event(std::size_t station, const StationState& state, const Json& event) = 0;
  // About five times a second while the gang runs.
  virtual void tick() {}
};

class Gang {
 public:
  Gang(std::vector<Station> stations, GangOptions options);
  ~Gang();
  Gang(const Gang&) = delete;
  Gang& operator=(const Gang&) = delete;

  void addListener(GangListener* listener) { listeners_.push_back(listener); }

  // Runs every station to its end; the worst status.
  int run();
  // From any thread (the interrupt watcher's).
  void interrupt();

  [[nodiscard]] std::vector<StationState> snapshot() const;

 private:
  struct Child;
  struct Slot;

  void start(Slot& slot, bool probe);
  void readFrom(Slot& slot, int fd);
  void line(Slot& slot, std::string_view text, bool fromStderr);
  void reap(Slot& slot);
  void finished(Slot& slot, int status, const std::string& why);
  void publish(std::size_t index, const Json& event);
  void publishGang(const Json& event);

  std::vector<Station> stations_;
  GangOptions options_;
  std::vector<GangListener*> listeners_;
  std::vector<std::unique_ptr<Slot>> slots_;
  mutable std::mutex stateMutex_;  // the slots' states, read by the page's threads
  int wake_[2] = {-1, -1};
  std::atomic<int> interrupts_{0};
};

}  // namespace kvisp::production
