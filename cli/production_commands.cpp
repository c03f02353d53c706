/*
 * Carries out the gang, records and serial-pool commands once the command line is parsed. runGang
 * gathers the stations, rebuilds from argv the words each station's kvisp gets, attaches the views
 * as listeners and runs the gang until it ends or is interrupted. The other two open a store, read
 * or add, and print to standard output. Wrong usage goes to usageError, while failures of the
 * store, the page or the gang are printed to standard error and return kFailure.
 */
#include "production_commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "failure.h"
#include "host_files.h"
#include "interrupt.h"
#include "production/database.h"
#include "production/gang.h"
#include "production/gang_views.h"
#include "production/operator_page.h"
#include "production/station.h"
#include "production/store.h"

namespace kvisp {

namespace {

namespace pr = production;

// Options of the gang itself, each with a value or not: the stations'
// kvisps get every other word of the command line.
struct GangWord {
  // Whether a value follows matters to stationWords: without it the value would be left behind and
  // passed to the stations as a word of its own.
  std::string_view name;
  bool takesValue;
};
constexpr std::array kGangWords = {
    GangWord{"--station", true}, GangWord{"--stations", true}, GangWord{"--repeat", false}, GangWord{"--serve", true},
    GangWord{"--silence", true}, GangWord{"--json", false},    GangWord{"-d", true},        GangWord{"--device", true}};

// What each station names for itself, refused before gang.
constexpr std::array<std::string_view, 9> kStationWords = {"-H",     "--hardware", "-p",        "--port",        "-b",
                                                           "--baud", "--node",     "--bitrate", "--station-name"};

// Matches the word alone or with "=value" attached, not a mere prefix: "--station=name=a" is
// --station, while "--stations" and "--station-name" are not.
bool named(std::string_view word, std::string_view name) {
  return word == name || (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=');
}

// Works on the raw words, so what the stations get is spelled as the user wrote it. From "kvisp -d
// ZR4410PK --record s.db gang --station name=a erase" it keeps "--record", "s.db" and "erase". The
// program's name and the first "gang" are dropped.
std::vector<std::string> stationWords(int argc, char** argv) {
  std::vector<std::string> words;
  bool gangSeen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!gangSeen && word == "gang") {
      gangSeen = true;
      continue;
    }
    const auto* gangWord =
        std::find_if(kGangWords.begin(), kGangWords.end(), [&](const GangWord& g) { return named(word, g.name); });
    if (gangWord != kGangWords.end()) {
      // Only the bare form has its value in the next word; in "--serve=ADDRESS" it is part of this
      // one, and a further skip would lose an unrelated word.
      if (gangWord->takesValue && word == gangWord->name) ++i;  // its value is the next word
      continue;
    }
    if (word.starts_with("-d") && word.size() > 2 && word[2] != '-') continue;  // -dPART
    for (const auto station : kStationWords) {
      // The second half catches a short option with its value attached, such as "-b115200". It is
      // limited to two-letter names, so long options match only through named().
      if (named(word, station) || (station.size() == 2 && word.starts_with(station) && word.size() > 2)) {
        usageError("gang: " + std::string(station) + " is each station's own",
                   "give it in the station: --station name=a,hardware=rs232,port=/dev/ttyUSB0,baud=115200");
      }
    }
    words.emplace_back(word);
  }
  return words;
}

// Stations of the command line come first, then those of the file, and both go through the same
// checks. A part given in the station wins over `part`, which only fills a gap.
std::vector<pr::Station> gangStations(const GangRequest& g, const std::string& part) {
  std::vector<pr::Station> stations;
  for (const auto& text : g.stations) {
    auto parsed = pr::parseStation(text);
    // The lines after this dereference the station, so they rely on usageError not returning.
    if (!parsed.station) usageError("gang: the station \"" + text + "\": " + parsed.error);
    stations.push_back(std::move(*parsed.station));
  }
  if (!g.stationsFile.empty()) {
    auto parsed = pr::readStationsFile(g.stationsFile);
    if (!parsed.error.empty()) usageError("gang: " + parsed.error);
    stations.insert(stations.end(), parsed.stations.begin(), parsed.stations.end());
  }
  if (stations.empty()) usageError("gang: no station", "give --station STATION (again for each) or --stations FILE");
  for (auto& s : stations) {
    if (s.part.empty()) s.part = part;
    if (s.part.empty())
      usageError("gang: the station " + s.name + " has no part", "give -d PART, or part=PART in the station");
  }
  // Checked on the joined list, so that a name used both on the command line and in the file is
  // found too.
  if (const std::string twice = pr::repeatedName(stations); !twice.empty()) {
    usageError("gang: two stations are named " + twice);
  }
  return stations;
}

// The link leads to the running executable, so the stations run the same kvisp as the gang. If it
// cannot be read, the plain name is used.
std::string ownProgram() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("kvisp") : self.string();
}

void interruptGang(void* gang) { static_cast<pr::Gang*>(gang)->interrupt(); }

// Opening a SQLite store creates it when new, so a mistyped path would otherwise list an empty
// store and leave a file behind. A PostgreSQL URL is no path and is not checked here.
bool storeMissing(const std::string& store) { return !pr::isPostgresUrl(store) && !std::filesystem::exists(store); }

// An empty text means the option was not given and sets no bound; a text that does not parse is a
// usage error.
std::optional<pr::SystemClock::time_point> timeOption(const std::string& text, const char* what) {
  if (text.empty()) return std::nullopt;
  const auto at = pr::parseIsoTime(text);
  if (!at)
    usageError(std::string("records: ") + what + " \"" + text + "\" is no time",
               "write 2026-03-01 or 2026-03-01T08:00:00Z (UTC)");
  return at;
}

void printTable(const std::vector<pr::Record>& records) {
  std::printf("%-6s %-24s %-16s %-10s %-12s %-7s %s\n", "id", "time", "station", "part", "serial", "result",
              "steps; failure");
  // The widths are minimums: a longer name pushes its line to the right and is not cut. The
  // failure is added only for a status other than 0, with its detail in brackets if there is one.
  for (const auto& r : records) {
    std::string tail = pr::stepsText(r.steps);
    if (r.status != 0)
      tail += "; " + r.failure.message + (r.failure.detail.empty() ? "" : " (" + r.failure.detail + ")");
    std::printf("%-6lld %-24s %-16s %-10s %-12s %-7s %s\n", static_cast<long long>(r.id), pr::isoTime(r.time).c_str(),
                r.station.c_str(), r.part.c_str(), r.serialText.c_str(), r.result.c_str(), tail.c_str());
  }
}

}  // namespace

void checkProductionOptions(const Request& request) {
  const Options& o = request.options;
  // The two sides differ exactly when one option is given without the other.
  if (o.serialFrom.empty() != o.serialPool.empty()) {
    usageError("--serial-from and --serial-pool go together", "--serial-from STORE --serial-pool NAME");
  }
  // A gang is let through without looking for serialize among its operations; a single run that
  // draws a number must have it.
  if (!o.serialFrom.empty() && !request.production.gang.given &&
      std::none_of(request.operations.begin(), request.operations.end(),
                   [](const BoundCommand& op) { return op.name() == "serialize"; })) {
    usageError("--serial-from draws the number of serialize, which this run does not do");
  }
}

int runGang(const Request& request, int argc, char** argv) {
  const GangRequest& g = request.production.gang;
  const auto stations = gangStations(g, request.options.part);
  if (request.operations.empty()) usageError("gang: give the operations the stations run; see --help");
  pr::GangOptions options;
  options.program = ownProgram();
  options.arguments = stationWords(argc, argv);
  // With autoIsp the words become "--auto-isp", "-q", "sync", the option standing before the
  // operation.
  options.probeArguments = {"-q", "sync"};
  if (request.options.autoIsp) options.probeArguments.insert(options.probeArguments.begin(), "--auto-isp");
  options.repeat = g.repeat;
  options.silence = std::chrono::seconds(g.silence);

  // Parsed before the gang is built, so a bad address ends the command before any station starts.
  std::optional<pr::ListenAddress> address;
  if (!g.serve.empty()) {
    auto parsed = pr::parseListenAddress(g.serve);
    if (!parsed.address) usageError("gang --serve: " + parsed.error, "for example --serve 127.0.0.1:8080");
    address = *parsed.address;
  }

  // The gang gets plain pointers to its listeners, so the views are owned at function level and
  // stay alive for the whole of run(). The writer is declared before the JSON view that uses it
  // and so is destroyed after it.
  pr::Gang gang(stations, options);
  std::unique_ptr<pr::EventWriter> writer;
  std::unique_ptr<pr::JsonView> json;
  std::unique_ptr<pr::TableView> table;
  std::unique_ptr<pr::LineView> lines;
  // Exactly one view writes to standard output: JSON when asked for, the table on a terminal,
  // plain lines when the output goes to a file or a pipe.
  if (request.options.json) {
    writer = std::make_unique<pr::EventWriter>(STDOUT_FILENO);
    json = std::make_unique<pr::JsonView>(*writer);
    gang.addListener(json.get());
  } else if (::isatty(STDOUT_FILENO) == 1) {
    table = std::make_unique<pr::TableView>(stdout, stations.size());
    gang.addListener(table.get());
  } else {
    lines = std::make_unique<pr::LineView>(stdout);
    gang.addListener(lines.get());
  }
  std::unique_ptr<pr::OperatorPage> page;
  if (address) {
    try {
      page = std::make_unique<pr::OperatorPage>(gang.snapshot(), *address, (hostHome() / "web").string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kvisp: %s\n", e.what());
      return kFailure;
    }
    gang.addListener(page.get());
    // Goes to standard error because standard output may be carrying the JSON events.
    std::fprintf(stderr, "kvisp: the operator page is at %s\n", page->url().c_str());
    std::fflush(stderr);
  }
  // The handler holds the address of the local gang, so it is set only once the gang exists and
  // cleared on both ways out of run(), before the gang is destroyed.
  onInterrupt(interruptGang, &gang);
  int status = kFailure;
  try {
    status = gang.run();
  } catch (const std::exception& e) {
    onInterrupt(nullptr, nullptr);
    std::fprintf(stderr, "kvisp: gang: %s\n", e.what());
    return kFailure;
  }
  onInterrupt(nullptr, nullptr);
  // Taken after the run, so the closing output shows the final states. The JSON view has no
  // closing step here.
  const auto states = gang.snapshot();
  if (table) table->finish(states);
  if (lines) lines->finish(states);
  return status;
}

int listRecords(const RecordsRequest& r) {
  if (storeMissing(r.store)) usageError("records: there is no store " + r.store);
  pr::RecordFilter filter;
  filter.since = timeOption(r.since, "--since");
  filter.until = timeOption(r.until, "--until");
  filter.station = r.station;
  filter.part = r.part;
  filter.result = r.result;
  std::vector<pr::Record> records;
  try {
    pr::Store store(r.store);
    // All records are read before the first line is printed, so a store error leaves no partial
    // list on standard output.
    records = store.records(filter);
  } catch (const pr::StoreError& e) {
    std::fprintf(stderr, "kvisp: records: %s\n", e.what());
    return kFailure;
  }
  if (r.format == "csv") {
    std::string header;
    for (const auto& c : pr::csvColumns()) header += (header.empty() ? "" : ",") + c;
    std::printf("%s\n", header.c_str());
    for (const auto& record : records) std::printf("%s\n", pr::csvRow(record).c_str());
  } else if (r.format == "jsonl") {
    for (const auto& record : records) {
      // An indent of -1 keeps each object on one line, as JSON lines need. The replace handler
      // puts a substitute character for invalid UTF-8, where the default would throw.
      std::printf("%s\n", pr::recordToJson(record).dump(-1, ' ', false, pr::Json::error_handler_t::replace).c_str());
    }
  } else {
    printTable(records);
  }
  return kSuccess;
}

int serialPools(const PoolRequest& r) {
  // Adding a pool may create the store, so only listing needs it to be there.
  if (r.add.empty() && storeMissing(r.store)) usageError("serial-pool: there is no store " + r.store);
  try {
    pr::Store store(r.store);
    if (!r.add.empty()) {
      pr::SerialPool pool;
      pool.name = r.add;
      pool.start = r.start;
      pool.step = r.step;
      char* end = nullptr;
      // Base 0 reads the prefix: "0x10" is 16, "010" is 8 and "16" is 16. `end` must reach the end
      // of the text, which refuses "12k"; an empty text would pass that test and is refused by
      // itself. The limit is what the 32-bit address field holds.
      const unsigned long long at = std::strtoull(r.address.c_str(), &end, 0);
      if (r.address.empty() || *end != '\0' || at > 0xFFFFFFFFULL) {
        usageError("serial-pool: the address \"" + r.address + "\" is no address");
      }
      pool.address = static_cast<std::uint32_t>(at);
      pool.radix = r.radix;
      pool.format = r.format;
      pool.onFailure = r.onFailure;
      store.addPool(pool);
      std::printf("added the serial pool %s to %s\n", pool.name.c_str(), store.name().c_str());
      return kSuccess;
    }
    for (const auto& p : store.pools()) {
      const auto c = store.counts(p.name);
      // The text made for `last` is a temporary that lives until the whole printf call is over, so
      // its c_str() is valid there.
      std::printf(
          "%s: start %lld, step %lld, last %s, address 0x%X, radix %d, format %s, a failed device's number "
          "is %s; used %lld, spoiled %lld, free to reissue %lld, reserved %lld\n",
          p.name.c_str(), static_cast<long long>(p.start), static_cast<long long>(p.step),
          p.last ? std::to_string(*p.last).c_str() : "none", p.address, p.radix, p.format.c_str(),
          p.onFailure == "spoil" ? "spoiled" : "reissued", static_cast<long long>(c.used),
          static_cast<long long>(c.spoiled), static_cast<long long>(c.free), static_cast<long long>(c.reserved));
    }
  } catch (const pr::StoreError& e) {
    std::fprintf(stderr, "kvisp: serial-pool: %s\n", e.what());
    return kFailure;
  }
  return kSuccess;
}

}  // namespace kvisp
