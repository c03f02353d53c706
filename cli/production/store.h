// The production store: the records of every device and the serial-number
// pools, in one SQLite file or one PostgreSQL database. Every change is one
// transaction, so a process killed at any point leaves whole records and
// numbers in a known state.
//
// A pool hands out start, start + step, ...; a number is reserved for a device
// when it is drawn, used once the device passed, and on a failure either free
// to be drawn again ("reissue") or spoiled, by the pool's rule. A reservation
// whose process is gone (killed before it settled the number) follows the same
// rule the next time a process of that machine draws from the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/database.h"
#include "production/record.h"

namespace kvisp::production {

struct SerialPool {
  std::string name;
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::optional<std::int64_t> last;  // the highest number drawn; nothing before the first
  std::uint32_t address = 0;
  int radix = 10;
  std::string format = "number";      // number, ascii or wide, as serialize takes them
  std::string onFailure = "reissue";  // or "spoil"
};

struct PoolCounts {
  std::int64_t used = 0;
  std::int64_t spoiled = 0;
  std::int64_t free = 0;      // returned by a failed device, to be drawn again
  std::int64_t reserved = 0;  // drawn by a device still running
};

struct SerialNumber {
  std::int64_t value = 0;
  std::string state;  // reserved, used, spoiled, free
  std::string station;
  std::string holder;
  std::optional<std::int64_t> recordId;
};

// A number drawn for one device.
struct Allocation {
  SerialPool pool;
  std::int64_t value = 0;
  std::string holder;
};

// How a drawn number ends: used by a device that passed, else the pool's rule.
struct Settlement {
  Allocation allocation;
  bool passed = false;
};

class Store {
 public:
  // Opens (and when new, creates) the store; throws StoreError.
  explicit Store(const std::string& location);

  [[nodiscard]] std::string name() const { return db_->name(); }

  // Appends the record in one transaction, with the settlement of its serial
  // number when given; returns the record's id.
  std::int64_t append(const Record& record, const std::optional<Settlement>& settlement = std::nullopt);
  std::vector<Record> records(const RecordFilter& filter);

  // A new pool; a pool of that name already there is a StoreError.
  void addPool(const SerialPool& pool);
  std::optional<SerialPool> pool(const std::string& name);
  std::vector<SerialPool> pools();
  PoolCounts counts(const std::string& pool);
  std::vector<SerialNumber> numbers(const std::string& pool);

  // Draws the next number of the pool for `station`, by the process `holder`
  // (see processHolder); throws StoreError when there is no such pool.
  Allocation allocate(const std::string& pool, const std::string& station, const std::string& holder);
  // Settles a number without a record (kvisp run without --record).
  void settle(const Settlement& settlement, std::optional<std::int64_t> recordId = std::nullopt);

 private:
  void settleIn(const Settlement& settlement, std::optional<std::int64_t> recordId, const std::string& note);
  void reclaimAbandoned(const SerialPool& pool);

  std::unique_ptr<Database> db_;
};

// "host/pid/start" of this process: who holds a reservation.
std::string processHolder();
// Whether the holder is a process of this machine that has ended (a holder of
// another machine is taken to be alive).
bool holderEnded(const std::string& holder);

// The number as serialize writes it: in the pool's radix.
std::string serialText(const SerialPool& pool, std::int64_t value);

}  // namespace kvisp::production
