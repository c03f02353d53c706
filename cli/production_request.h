// What the command line asks of the production features: a gang of
// stations, the records of a store, or its serial pools.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kvisp {

struct GangRequest {
  bool given = false;
  std::vector<std::string> stations;  // --station, each name=...,hardware=...,port=...
  std::string stationsFile;
  bool repeat = false;
  std::string serve;       // the operator page's address; empty: none
  unsigned silence = 300;  // seconds without a sign of life before a station is ended
};

struct RecordsRequest {
  bool given = false;
  std::string store;
  std::string since;
  std::string until;
  std::string station;
  std::string part;
  std::string result;
  std::string format = "table";  // table, csv, jsonl
};

struct PoolRequest {
  bool given = false;
  std::string store;
  std::string add;  // the new pool's name; empty: list the pools
  long long start = 1;
  long long step = 1;
  std::string address = "0";
  int radix = 10;
  std::string format = "number";
  std::string onFailure = "reissue";
};

struct ProductionRequest {
  GangRequest gang;
  RecordsRequest records;
  PoolRequest pools;
};

// kvisp's production options (--json, --record, ...) and its gang, records
// and serial-pool commands, bound to `options` and `request`.
struct Options;
void addProductionOptions(CLI::App& app, Options& options);
void addProductionCommands(CLI::App& app, ProductionRequest& request);
// After parsing: which production commands were given.
void noteProductionCommands(const CLI::App& app, ProductionRequest& request);

}  // namespace kvisp
