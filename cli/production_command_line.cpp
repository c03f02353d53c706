/*
 * Declares the production options and the gang, records and serial-pool subcommands to CLI11,
 * which writes the parsed values straight into the Options and ProductionRequest passed in. Both
 * objects therefore have to outlive the parse. The add functions run before parsing and
 * noteProductionCommands after it, to record which subcommands were given. Checks here cover
 * single values; rules that join several options are left to the code that runs the commands.
 */
#include <CLI/CLI.hpp>

#include "options.h"
#include "production_request.h"

namespace kvisp {

void addProductionOptions(CLI::App& app, Options& o) {
  app.add_flag("--json", o.json,
               "Write the run as JSON events on standard output, one a line (kvisp's own lines go to standard error)");
  app.add_option("--record", o.record,
                 "Append a production record of the run to STORE (a SQLite file or a postgresql:// URL)")
      ->type_name("STORE");
  app.add_option("--serial-from", o.serialFrom, "serialize takes its number from a pool of STORE")->type_name("STORE");
  app.add_option("--serial-pool", o.serialPool, "The pool of --serial-from to draw from")->type_name("NAME");
  app.add_option("--station-name", o.stationName, "The station's name in records and events (default: the host's)")
      ->type_name("NAME");
}

void addProductionCommands(CLI::App& app, ProductionRequest& r) {
  CLI::App* gang = app.add_subcommand("gang", "Run the operations on every station at once (kvisp gang --help)");
  gang->group("Production");
  // Lets words that gang does not know go up to the main command, so the common options and the
  // operations can also stand after gang.
  gang->fallthrough();
  gang->footer(
      "Each station runs in a kvisp of its own; the options before gang (-d, --record, ...) and the operations\n"
      "after it serve them all. Example:\n"
      "  kvisp -d ZR4410PK gang --station name=a,port=/dev/ttyUSB0 --station name=b,port=/dev/ttyUSB1 \\\n"
      "    erase program app.hex verify\n"
      "The exit status is the worst station's.");
  // Each --station adds one text to the list. No delimiter is set, so the commas stay in the text
  // for parseStation to split.
  gang->add_option(
          "--station", r.gang.stations,
          "A station: "
          "name=NAME,[part=PART,]hardware=rs232|usb|can-serial,port=PORT[,baud=N][,node=N][,bitrate=N][,usb=BUS:ADDR]")
      ->type_name("STATION");
  gang->add_option("--stations", r.gang.stationsFile, "A file of stations, one STATION a line (# starts a comment)")
      ->type_name("FILE");
  gang->add_flag("--repeat", r.gang.repeat,
                 "After each run, wait for the next board on each station and run again, until Ctrl-C");
  gang->add_option("--serve", r.gang.serve,
                   "Serve the operator page at ADDRESS:PORT (127.0.0.1 unless given; another address gets a token)")
      ->type_name("ADDRESS");
  // Both bounds are allowed, 5 seconds and one day. The empty description, here and at the other
  // checks, keeps CLI11 from adding its own text about the limits to the help.
  gang->add_option("--silence", r.gang.silence, "End a station that shows no sign of life for SECONDS (default 300)")
      ->check(CLI::Range(5U, 86400U).description(""))
      ->type_name("SECONDS");

  CLI::App* records = app.add_subcommand("records", "List or export the production records of a store");
  records->group("Production");
  records->add_option("STORE", r.records.store, "A SQLite file or a postgresql:// URL")->required();
  // Both times are kept as text; listRecords parses them, so a bad one is reported there and not
  // by CLI11.
  records->add_option("--since", r.records.since, "Records at or after this time (2026-03-01 or 2026-03-01T08:00:00Z)");
  records->add_option("--until", r.records.until, "Records before this time");
  records->add_option("--station", r.records.station, "Records of this station");
  records->add_option("--part", r.records.part, "Records of this part");
  records->add_option("--result", r.records.result, "pass, fail or stopped")
      ->check(CLI::IsMember({"pass", "fail", "stopped"}).description(""));
  // The default named in the help is not set here: it is whatever the request's field holds before
  // the parse.
  records->add_option("--format", r.records.format, "table (the default), csv or jsonl (a JSON object a line)")
      ->check(CLI::IsMember({"table", "csv", "jsonl"}).description(""));

  CLI::App* pools = app.add_subcommand("serial-pool", "List the serial-number pools of a store, or add one");
  pools->group("Production");
  pools->add_option("STORE", r.pools.store, "A SQLite file or a postgresql:// URL")->required();
  pools->add_option("--add", r.pools.add, "Add a pool of this name")->type_name("NAME");
  pools->add_option("--start", r.pools.start, "Its first number (default 1)");
  pools->add_option("--step", r.pools.step, "The step from one number to the next (default 1)");
  // Taken as text so that serialPools can accept hexadecimal and check the 32-bit limit itself.
  pools->add_option("--address", r.pools.address, "Offset of the number's first byte in the memory (-m of the run)");
  pools->add_option("--radix", r.pools.radix, "10 (the default) or 16")->check(CLI::IsMember({10, 16}).description(""));
  pools->add_option("--format", r.pools.format, "number (two digits a byte, the default), ascii or wide")
      ->check(CLI::IsMember({"number", "ascii", "wide"}).description(""));
  pools
      ->add_option("--on-failure", r.pools.onFailure,
                   "A failed device's number is drawn again (reissue, the default) or never (spoil)")
      ->check(CLI::IsMember({"reissue", "spoil"}).description(""));
}

// Call it after the parse, when parsed() has its answer, and after addProductionCommands, since
// get_subcommand throws for a name that was never added.
void noteProductionCommands(const CLI::App& app, ProductionRequest& r) {
  r.gang.given = app.get_subcommand("gang")->parsed();
  r.records.given = app.get_subcommand("records")->parsed();
  r.pools.given = app.get_subcommand("serial-pool")->parsed();
}

}  // namespace kvisp
