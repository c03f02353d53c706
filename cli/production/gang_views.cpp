/*
 * Shows a gang's events in three forms: a table redrawn in place, plain lines, or JSON. The table
 * only stores the new state on an event and draws on the next tick, so a burst of events costs one
 * redraw; the other two write at once. TableView and LineView close with the summary through
 * finish(), which is no part of the listener interface and has to be called on the view itself.
 */
#include "production/gang_views.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <limits>

namespace kvisp::production {

namespace {

constexpr std::size_t kNoStation = std::numeric_limits<std::size_t>::max();

std::size_t terminalWidth(std::FILE* out) {
  winsize size{};
  // One column is kept free, 79 of 80, as a line that wrapped would take two rows and upset the
  // count draw() moves up by.
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col - 1;
  return 119;
}

// Gives an empty string for a missing field or one that is no string, where get would throw.
std::string textOf(const Json& e, const char* key) {
  const auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TableView::TableView(std::FILE* out, std::size_t stations) : out_(out), states_(stations) {}

void TableView::event(std::size_t station, const StationState& state, const Json& /*event*/) {
  if (station == kNoStation || station >= states_.size()) return;
  states_[station] = state;
  changed_ = true;
}

void TableView::tick() {
  if (changed_) draw();
}

void TableView::draw() {
  changed_ = false;
  const auto lines = tableLines(states_, terminalWidth(out_));
  // Each line ends with a newline, so the cursor rests just below the table, drawn_ rows under its
  // first line. On the first draw there is nothing to go back over.
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);  // back to the table's first line
  for (const auto& l : lines) std::fprintf(out_, "\r\x1b[2K%s\n", l.c_str());
  drawn_ = lines.size();
  std::fflush(out_);
}

void TableView::finish(const std::vector<StationState>& states) {
  states_ = states;
  draw();
  std::fputc('\n', out_);
  for (const auto& l : summaryLines(states)) std::fprintf(out_, "%s\n", l.c_str());
  std::fflush(out_);
}

void LineView::event(std::size_t station, const StationState& state, const Json& e) {
  if (station == kNoStation) return;
  const std::string kind = textOf(e, "event");
  if (kind == "step-end") {
    std::fprintf(out_, "%s: %s %s\n", state.name.c_str(), textOf(e, "step").c_str(), textOf(e, "result").c_str());
  } else if (kind == "station-end") {
    std::fprintf(out_, "%s: %s (status %d)%s%s\n", state.name.c_str(), state.result.c_str(), state.status,
                 state.status != 0 && !state.message.empty() ? ": " : "",
                 state.status != 0 ? state.message.c_str() : "");
  } else {
    return;
  }
  std::fflush(out_);
}

void LineView::finish(const std::vector<StationState>& states) {
  for (const auto& l : summaryLines(states)) std::fprintf(out_, "%s\n", l.c_str());
  std::fflush(out_);
}

void JsonView::event(std::size_t /*station*/, const StationState& /*state*/, const Json& e) { writer_.write(e); }

}  // namespace kvisp::production
