// What the gang knows of a station at a moment, built from the events its
// kvisp writes: the terminal table, the summary and the operator page show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "production/events.h"

namespace kvisp::production {

struct StationState {
  std::string name;
  std::string part;
  std::string phase = "starting";  // starting, running, waiting (for the next board), done
  std::string step;                // the operation running or last run
  int percent = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  double rate = 0;     // bytes a second
  std::string result;  // of the last run: pass, fail, stopped; empty before the first ends
  int status = 0;      // kvisp's exit status of the last run
  int worst = 0;       // the highest status of any run
  int passes = 0;
  int failures = 0;
  std::string serial;   // the last serial number written, as written
  std::string message;  // why the last run failed
};

// Moves the state on by one of the station's events.
void applyEvent(StationState& state, const Json& event);
// The station's kvisp ended with `status` (an exit status, or the one given
// for a signal or a time-out) after `events` came; `why` says more when the
// run could not tell itself (killed, silent).
void runEnded(StationState& state, int status, const std::string& why);

Json stationJson(const StationState& state);

// The table a terminal shows, a line per station, each at most `width` long.
std::vector<std::string> tableLines(const std::vector<StationState>& states, std::size_t width);
// The summary at the end, a line per station and one of the totals.
std::vector<std::string> summaryLines(const std::vector<StationState>& states);

// The worst of the stations: the highest exit status any run of any station ended with.
int worstStatus(const std::vector<StationState>& states);

}  // namespace kvisp::production
