/*
 * Keeps production records and serial-number pools in SQL tables through db_, with the same
 * statements for SQLite and PostgreSQL apart from the id column and the row lock. Values travel as
 * optional text, an empty optional being NULL, and small helpers turn columns into numbers and
 * strings by position. A serial number goes through allocate, which first takes back reservations
 * of ended processes and then reserves one, and ends in settleIn, reached from append or settle.
 * The reservation is tied to a holder text of host, pid and process start, which processHolder
 * writes and holderEnded checks against /proc.
 */
#include "production/store.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kvisp::production {

namespace {

std::string text(std::int64_t value) { return std::to_string(value); }

// NULL gives `otherwise`; text that is no number makes std::stoll throw, so this is for columns
// declared BIGINT and for counts.
std::int64_t number(const Value& value, std::int64_t otherwise = 0) { return value ? std::stoll(*value) : otherwise; }

double real(const Value& value) { return value ? std::stod(*value) : 0.0; }

std::string str(const Value& value) { return value.value_or(""); }

// The constructor runs the whole list on every open, hence IF NOT EXISTS in each statement. A
// table named in a REFERENCES clause has to be created before the one that refers to it. A table
// already there is left as it is, so a column added here does not reach an existing store.
std::vector<std::string> schema(Dialect dialect) {
  // Both forms let the database assign the id, which is why append leaves that column out.
  // AUTOINCREMENT also keeps SQLite from giving a deleted row's id to a new one.
  const std::string id = dialect == Dialect::sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                    : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  std::vector<std::string> statements;
  statements.reserve(5);
  statements.push_back(
      "CREATE TABLE IF NOT EXISTS kvisp_records (id " + id +
      ", time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, part TEXT NOT NULL,"
      " hardware TEXT NOT NULL, image_sha256 TEXT NOT NULL, signature TEXT NOT NULL, serial_pool TEXT NOT NULL,"
      " serial BIGINT, serial_text TEXT NOT NULL, result TEXT NOT NULL, status BIGINT NOT NULL,"
      " code BIGINT NOT NULL, message TEXT NOT NULL, detail TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL,"
      " kvisp TEXT NOT NULL)");
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS kvisp_record_steps (record_id BIGINT NOT NULL REFERENCES kvisp_records(id),"
      " position BIGINT NOT NULL, name TEXT NOT NULL, result TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL,"
      " PRIMARY KEY (record_id, position))");
  statements.emplace_back("CREATE INDEX IF NOT EXISTS kvisp_records_time ON kvisp_records (time)");
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS kvisp_serial_pools (name TEXT PRIMARY KEY, start BIGINT NOT NULL,"
      " step BIGINT NOT NULL, last BIGINT, address BIGINT NOT NULL, radix BIGINT NOT NULL, format TEXT NOT NULL,"
      " on_failure TEXT NOT NULL)");
  // The primary key is the last guard against a number handed out twice.
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS kvisp_serial_numbers (pool TEXT NOT NULL REFERENCES kvisp_serial_pools(name),"
      " value BIGINT NOT NULL, state TEXT NOT NULL, station TEXT NOT NULL, holder TEXT NOT NULL,"
      " changed TEXT NOT NULL, record_id BIGINT, note TEXT NOT NULL, PRIMARY KEY (pool, value))");
  return statements;
}

// records() reads these by position, from id as row[0] to kvisp as row[17], so a column added or
// moved here must be moved there too.
constexpr const char* kRecordColumns =
    "id, time, station, port, part, hardware, image_sha256, signature, serial_pool, serial, serial_text, result,"
    " status, code, message, detail, seconds, kvisp";

constexpr const char* kPoolColumns = "name, start, step, last, address, radix, format, on_failure";

// Expects a row in the order of kPoolColumns. A NULL `last` stays empty instead of becoming 0,
// because allocate takes an empty one to mean that nothing was drawn yet.
SerialPool poolFrom(const Row& row) {
  SerialPool p;
  p.name = str(row[0]);
  p.start = number(row[1]);
  p.step = number(row[2]);
  if (row[3]) p.last = number(row[3]);
  p.address = static_cast<std::uint32_t>(number(row[4]));
  p.radix = static_cast<int>(number(row[5]));
  p.format = str(row[6]);
  p.onFailure = str(row[7]);
  return p;
}

// The WHERE clause of a filter: fixed texts, the values as parameters.
std::string filterClause(const RecordFilter& f, std::vector<Value>& parameters) {
  // The condition that always holds lets each later one begin with AND, whichever comes first.
  // With only station and result set, the clause is WHERE 1 = 1 AND station = $1 AND result = $2.
  std::string where = " WHERE 1 = 1";
  const auto add = [&](const std::string& column, const std::string& op, const std::string& value) {
    // The value goes in before its placeholder is written, so the new size is the placeholder's
    // number, counted from 1.
    parameters.emplace_back(value);
    where += " AND " + column + " " + op + " $" + std::to_string(parameters.size());
  };
  // The time column is text, so the bounds are written by isoTime, as append writes the stored
  // times. `since` is inclusive and `until` exclusive, so two adjoining ranges share no record.
  if (f.since) add("time", ">=", isoTime(*f.since));
  if (f.until) add("time", "<", isoTime(*f.until));
  if (!f.station.empty()) add("station", "=", f.station);
  if (!f.part.empty()) add("part", "=", f.part);
  if (!f.result.empty()) add("result", "=", f.result);
  if (f.serial) add("serial", "=", text(*f.serial));
  return where;
}

std::string now() { return isoTime(SystemClock::now()); }

}  // namespace

Store::Store(const std::string& location) : db_(openDatabase(location)) { db_->createSchema(schema(db_->dialect())); }

std::int64_t Store::append(const Record& r, const std::optional<Settlement>& settlement) {
  return inTransaction(*db_, true, [&] {
    // A device without a number stores NULL and not 0, since 0 is a valid number in a pool that
    // starts there.
    const Value serial = r.serial ? Value(text(*r.serial)) : Value();
    const std::string id = db_->insertReturningId(
        "INSERT INTO kvisp_records (time, station, port, part, hardware, image_sha256, signature, serial_pool, serial,"
        " serial_text, result, status, code, message, detail, seconds, kvisp)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)",
        {isoTime(r.time), r.station, r.port, r.part, r.hardware, r.imageSha256, r.signature, r.serialPool, serial,
         r.serialText, r.result, text(r.status), text(r.failure.code), r.failure.message, r.failure.detail,
         std::to_string(r.seconds), r.kvispVersion});
    // The index is stored as the position, from 0: it completes the primary key and lets records()
    // return the steps in the order they were given.
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
      const auto& s = r.steps[i];
      db_->execute(
          "INSERT INTO kvisp_record_steps (record_id, position, name, result, seconds)"
          " VALUES ($1, $2, $3, $4, $5)",
          {id, text(static_cast<std::int64_t>(i)), s.name, s.result, std::to_string(s.seconds)});
    }
    // Settled last because the number's row keeps the id of the record just inserted. When the
    // reservation is no longer held, settleIn throws out of this transaction, and append returns
    // no id.
    if (settlement) settleIn(*settlement, std::stoll(id), "");
    return std::stoll(id);
  });
}

// Reads the records with one query and their steps with a second that repeats the same clause and
// parameters in a subselect, then joins the two in memory instead of asking once per record.
std::vector<Record> Store::records(const RecordFilter& filter) {
  std::vector<Value> parameters;
  const std::string where = filterClause(filter, parameters);
  std::vector<Record> records;
  const auto rows =
      db_->query(std::string("SELECT ") + kRecordColumns + " FROM kvisp_records" + where + " ORDER BY id", parameters);
  for (const auto& row : rows) {
    Record r;
    r.id = number(row[0]);
    // A time that cannot be parsed becomes the clock's epoch, so one such row does not stop the
    // listing.
    r.time = parseIsoTime(str(row[1])).value_or(SystemClock::time_point{});
    r.station = str(row[2]);
    r.port = str(row[3]);
    r.part = str(row[4]);
    r.hardware = str(row[5]);
    r.imageSha256 = str(row[6]);
    r.signature = str(row[7]);
    r.serialPool = str(row[8]);
    if (row[9]) r.serial = number(row[9]);
    r.serialText = str(row[10]);
    r.result = str(row[11]);
    r.status = static_cast<int>(number(row[12]));
    r.failure.code = static_cast<int>(number(row[13]));
    r.failure.message = str(row[14]);
    r.failure.detail = str(row[15]);
    r.seconds = real(row[16]);
    r.kvispVersion = str(row[17]);
    records.push_back(std::move(r));
  }
  const auto steps = db_->query(
      "SELECT record_id, name, result, seconds FROM kvisp_record_steps WHERE record_id IN (SELECT id FROM "
      "kvisp_records" +
          where + ") ORDER BY record_id, position",
      parameters);
  // Both results are sorted by record id, so one forward pass joins them. With records 3 and 7 and
  // steps of 3, 3 and 7, `at` stays 0 for the first two and moves to 1 for the third. Both ORDER
  // BY clauses are needed for this.
  std::size_t at = 0;
  for (const auto& row : steps) {
    const std::int64_t id = number(row[0]);
    while (at < records.size() && records[at].id < id) ++at;
    if (at == records.size()) break;
    if (records[at].id == id) records[at].steps.push_back({str(row[1]), str(row[2]), real(row[3])});
  }
  return records;
}

// Checks the pool's rules before touching the database. A step of at least 1 keeps the numbers
// rising, so `last` is also the highest drawn.
void Store::addPool(const SerialPool& p) {
  if (p.name.empty()) throw StoreError("a serial pool needs a name");
  if (p.step <= 0 || p.start < 0) throw StoreError("a serial pool starts at 0 or above and steps by 1 or more");
  if (p.radix != 10 && p.radix != 16) throw StoreError("a serial pool's radix is 10 or 16");
  if (p.format != "number" && p.format != "ascii" && p.format != "wide") {
    throw StoreError("a serial pool's format is number, ascii or wide");
  }
  if (p.onFailure != "reissue" && p.onFailure != "spoil")
    throw StoreError("a failed device's number is reissued or spoiled");
  inTransaction(*db_, true, [&] {
    // The primary key would refuse a second pool of this name as well; asking first gives an error
    // that names the pool and the store.
    if (!db_->query("SELECT name FROM kvisp_serial_pools WHERE name = $1", {p.name}).empty()) {
      throw StoreError("the serial pool " + p.name + " is already in " + name());
    }
    // `last` is written as NULL whatever the caller's pool holds, so the first draw gives `start`.
    db_->execute(
        std::string("INSERT INTO kvisp_serial_pools (") + kPoolColumns + ") VALUES ($1, $2, $3, NULL, $4, $5, $6, $7)",
        {p.name, text(p.start), text(p.step), text(p.address), text(p.radix), p.format, p.onFailure});
  });
}

std::optional<SerialPool> Store::pool(const std::string& poolName) {
  const auto rows =
      db_->query(std::string("SELECT ") + kPoolColumns + " FROM kvisp_serial_pools WHERE name = $1", {poolName});
  if (rows.empty()) return std::nullopt;
  return poolFrom(rows[0]);
}

std::vector<SerialPool> Store::pools() {
  std::vector<SerialPool> all;
  for (const auto& row :
       db_->query(std::string("SELECT ") + kPoolColumns + " FROM kvisp_serial_pools ORDER BY name", {})) {
    all.push_back(poolFrom(row));
  }
  return all;
}

PoolCounts Store::counts(const std::string& poolName) {
  PoolCounts c;
  for (const auto& row :
       db_->query("SELECT state, count(*) FROM kvisp_serial_numbers WHERE pool = $1 GROUP BY state", {poolName})) {
    // A state that no number is in yields no row from GROUP BY, and its count keeps the 0 it began
    // with.
    const std::string state = str(row[0]);
    const std::int64_t n = number(row[1]);
    if (state == "used") c.used = n;
    if (state == "spoiled") c.spoiled = n;
    if (state == "free") c.free = n;
    if (state == "reserved") c.reserved = n;
  }
  return c;
}

std::vector<SerialNumber> Store::numbers(const std::string& poolName) {
  std::vector<SerialNumber> all;
  for (const auto& row : db_->query("SELECT value, state, station, holder, record_id FROM kvisp_serial_numbers"
                                    " WHERE pool = $1 ORDER BY value",
                                    {poolName})) {
    SerialNumber n{number(row[0]), str(row[1]), str(row[2]), str(row[3]), std::nullopt};
    if (row[4]) n.recordId = number(row[4]);
    all.push_back(std::move(n));
  }
  return all;
}

// Prefers the lowest returned number and moves the pool on only when there is none. With start 100
// and step 5 the first draws give 100 and 105; if 100 then fails under "reissue", the next draw
// gives 100 again and the one after it 110.
Allocation Store::allocate(const std::string& poolName, const std::string& station, const std::string& holder) {
  return inTransaction(*db_, true, [&] {
    // PostgreSQL: the pool's row is the lock every drawing process waits for;
    // SQLite: the transaction holds the file's write lock already.
    const std::string lock = db_->dialect() == Dialect::postgres ? " FOR UPDATE" : "";
    const auto rows = db_->query(
        std::string("SELECT ") + kPoolColumns + " FROM kvisp_serial_pools WHERE name = $1" + lock, {poolName});
    if (rows.empty()) throw StoreError("there is no serial pool " + poolName + " in " + name());
    SerialPool p = poolFrom(rows[0]);
    // Has to come before the search for free numbers, so that one taken back here can be drawn at
    // once, and after the pool's row is locked, so that two drawing processes do not take back the
    // same number.
    reclaimAbandoned(p);
    const auto returned =
        db_->query("SELECT min(value) FROM kvisp_serial_numbers WHERE pool = $1 AND state = 'free'", {poolName});
    // min() over no rows still returns one row, holding NULL, so the value is tested as well as
    // the row.
    if (!returned.empty() && returned[0][0]) {
      const std::int64_t value = number(returned[0][0]);
      db_->execute(
          "UPDATE kvisp_serial_numbers SET state = 'reserved', station = $3, holder = $4, changed = $5,"
          " record_id = NULL, note = 'drawn again' WHERE pool = $1 AND value = $2",
          {poolName, text(value), station, holder, now()});
      return Allocation{p, value, holder};
    }
    std::int64_t value = p.start;
    // On the first draw `last` is empty and the value stays `start`. Later the builtin stores last
    // + step in `value` and returns true if the sum does not fit 64 bits, which ends the pool
    // instead of wrapping to a negative number.
    if (p.last && __builtin_add_overflow(*p.last, p.step, &value)) {
      throw StoreError("the serial pool " + poolName + " has no number left");
    }
    // The new `last` and the number's own row are written in the same transaction; a `last` left
    // behind would lead the next draw to a value that already has a row.
    db_->execute("UPDATE kvisp_serial_pools SET last = $2 WHERE name = $1", {poolName, text(value)});
    db_->execute(
        "INSERT INTO kvisp_serial_numbers (pool, value, state, station, holder, changed, record_id, note)"
        " VALUES ($1, $2, 'reserved', $3, $4, $5, NULL, '')",
        {poolName, text(value), station, holder, now()});
    p.last = value;
    return Allocation{p, value, holder};
  });
}

void Store::settle(const Settlement& settlement, std::optional<std::int64_t> recordId) {
  inTransaction(*db_, true, [&] { settleIn(settlement, recordId, ""); });
}

// Opens no transaction of its own, so that append can call it inside the one that writes the
// record; settle wraps it in one.
void Store::settleIn(const Settlement& s, std::optional<std::int64_t> recordId, const std::string& note) {
  const std::string state = s.passed ? "used" : s.allocation.pool.onFailure == "spoil" ? "spoiled" : "free";
  const Value record = recordId ? Value(text(*recordId)) : Value();
  // The conditions on state and holder make this a compare-and-set: a number already settled, or
  // taken back and drawn by another process, matches no row, and the count below turns that into
  // an error.
  const auto changed = db_->execute(
      "UPDATE kvisp_serial_numbers SET state = $1, changed = $2, record_id = $3, note = $4"
      " WHERE pool = $5 AND value = $6 AND state = 'reserved' AND holder = $7",
      {state, now(), record, note, s.allocation.pool.name, text(s.allocation.value), s.allocation.holder});
  if (changed != 1) {
    throw StoreError("the serial number " + text(s.allocation.value) + " of the pool " + s.allocation.pool.name +
                     " is no longer reserved for this run");
  }
}

// Applies the pool's failure rule to each reservation whose holder has ended, as no result is
// known for that device. It relies on the caller's transaction.
void Store::reclaimAbandoned(const SerialPool& p) {
  const std::string state = p.onFailure == "spoil" ? "spoiled" : "free";
  for (const auto& row :
       db_->query("SELECT value, holder FROM kvisp_serial_numbers WHERE pool = $1 AND state = 'reserved'", {p.name})) {
    if (!holderEnded(str(row[1]))) continue;
    db_->execute(
        "UPDATE kvisp_serial_numbers SET state = $1, changed = $2,"
        " note = 'its run ended before the device was settled' WHERE pool = $3 AND value = $4",
        {state, now(), p.name, str(row[0])});
  }
}

namespace {

std::string hostName() {
  char name[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even when the
  // system cuts it short.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// The process's start in clock ticks since boot (/proc/PID/stat, field 22):
// with the pid it names one process, even after the pid is reused.
std::optional<std::string> startTime(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');  // the command's name may hold blanks
  if (close == std::string::npos) return std::nullopt;
  // Skips the bracket and the blank after it, so the first word read is field 3, the state, and
  // the loop counts from there. Searching for the last bracket matters because the command's name
  // may hold brackets too.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 3 && field == "Z") return std::nullopt;  // ended, not yet waited for
    if (i == 22) return field;
  }
  return std::nullopt;
}

}  // namespace

std::string processHolder() {
  const std::string pid = std::to_string(::getpid());
  return hostName() + "/" + pid + "/" + startTime(pid).value_or("0");
}

// Answers true only on evidence. For "bench/4711/98765" on the host bench, it looks up pid 4711
// and reports an end if there is no such process or if its start is not 98765, meaning the pid now
// belongs to another one. A malformed holder counts as alive, which leaves its number reserved.
bool holderEnded(const std::string& holder) {
  const auto first = holder.find('/');
  const auto second = holder.find('/', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  if (holder.substr(0, first) != hostName()) return false;
  const std::string pid = holder.substr(first + 1, second - first - 1);
  // Digits only, because the pid becomes part of a path under /proc.
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto started = startTime(pid);
  return !started || *started != holder.substr(second + 1);
}

// For radix 16, 255 gives FF, without a prefix or leading zeros; otherwise it gives 255.
std::string serialText(const SerialPool& pool, std::int64_t value) {
  if (pool.radix != 16) return text(value);
  std::ostringstream hex;
  hex << std::uppercase << std::hex << value;
  return hex.str();
}

}  // namespace kvisp::production
