// What a person or a program sees of a gang: the live table on a terminal,
// plain lines elsewhere, or the JSON events of every station tagged with its
// name.
#pragma once

#include <cstdio>
#include <mutex>
#include <vector>

#include "production/gang.h"

namespace kvisp::production {

// Redraws the table in place (a line per station) on a terminal.
class TableView : public GangListener {
 public:
  TableView(std::FILE* out, std::size_t stations);
  void event(std::size_t station, const StationState& state, const Json& event) override;
  void tick() override;
  // The last table, left on the screen, and the summary.
  void finish(const std::vector<StationState>& states);

 private:
  void draw();

  std::FILE* out_;
  std::vector<StationState> states_;
  std::size_t drawn_ = 0;  // lines of the table now on the screen
  bool changed_ = true;
};

// A line for each station's step that ends and for each run's end, for a
// log or a pipe.
class LineView : public GangListener {
 public:
  explicit LineView(std::FILE* out) : out_(out) {}
  void event(std::size_t station, const StationState& state, const Json& event) override;
  void finish(const std::vector<StationState>& states);

 private:
  std::FILE* out_;
};

// Every station's events, with "station", and the gang's own.
class JsonView : public GangListener {
 public:
  explicit JsonView(EventWriter& writer) : writer_(writer) {}
  void event(std::size_t station, const StationState& state, const Json& event) override;

 private:
  EventWriter& writer_;
};

}  // namespace kvisp::production
