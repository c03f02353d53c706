// SQLite: one file on one machine, shared by the processes that program there.
// WAL mode lets readers go on while one process writes; every write
// transaction takes the lock at its start and waits for it (busy time-out), so
// two processes never allocate the same number.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "production/database.h"

namespace kvisp::production {

namespace {

// One minute. A process that still finds the database locked after that gets an error, which
// surfaces as StoreError.
constexpr int kBusyMilliseconds = 60000;

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {
    sqlite3* handle = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use one
    // object at the same time.
    const int opened = sqlite3_open_v2(path_.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Ownership is taken before the check, because a failed open can still leave a handle: fail()
    // reads the reason from it, and it has to be closed.
    db_.reset(handle);
    if (opened != SQLITE_OK) fail("cannot open");
    sqlite3_busy_timeout(db_.get(), kBusyMilliseconds);
    // Full synchronisation: a record that was committed survives a power cut too.
    run("PRAGMA journal_mode=WAL");
    run("PRAGMA synchronous=FULL");
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it
    // belongs here.
    run("PRAGMA foreign_keys=ON");
  }

  [[nodiscard]] Dialect dialect() const override { return Dialect::sqlite; }
  // IMMEDIATE takes the write lock at once. A plain BEGIN waits for the first statement, and a
  // transaction that has read and then wants to write can be refused without the busy wait.
  void begin(bool exclusive) override { run(exclusive ? "BEGIN IMMEDIATE" : "BEGIN"); }
  void commit() override { run("COMMIT"); }
  void rollback() override { run("ROLLBACK"); }

  std::vector<Row> query(const std::string& sql, const std::vector<Value>& parameters) override {
    Statement statement = prepare(sql, parameters);
    std::vector<Row> rows;
    for (;;) {
      const int stepped = sqlite3_step(statement.get());
      if (stepped == SQLITE_DONE) break;
      if (stepped != SQLITE_ROW) fail("cannot read");
      Row row;
      const int columns = sqlite3_column_count(statement.get());
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement.get(), c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          // The type has to be asked before this call, which may convert the value, and the length
          // after it, so that it counts the converted text. An integer 42 arrives as "42".
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::int64_t execute(const std::string& sql, const std::vector<Value>& parameters) override {
    Statement statement = prepare(sql, parameters);
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) fail("cannot write");
    // SQLite counts the latest INSERT, UPDATE or DELETE of the connection, so the number has
    // meaning after one of those and not after CREATE TABLE.
    return sqlite3_changes64(db_.get());
  }

  std::string insertReturningId(const std::string& sql, const std::vector<Value>& parameters) override {
    execute(sql, parameters);
    // The row id is kept per connection, so inserts by other processes do not disturb it. It
    // equals the id column where that is the table's INTEGER PRIMARY KEY.
    return std::to_string(sqlite3_last_insert_rowid(db_.get()));
  }

  void createSchema(const std::vector<std::string>& statements) override {
    // The statements run on each call, with the write lock held, so they must tolerate tables that
    // exist.
    inTransaction(*this, true, [&] {
      for (const auto& s : statements) execute(s, {});
    });
  }

  [[nodiscard]] std::string name() const override { return path_; }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  struct Close {
    // The v2 form puts off the closing while statements are still open, where sqlite3_close would
    // refuse.
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  [[noreturn]] void fail(const std::string& what) const {
    const std::string reason = db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
    throw StoreError("the record store " + path_ + ": " + what + ": " + reason);
  }

  void run(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(std::string("cannot run ") + sql);
  }

  // $1 in the shared statements is ?1 to SQLite.
  Statement prepare(std::string sql, const std::vector<Value>& parameters) {
    // Every dollar sign is replaced, even inside a quoted literal, so text that holds one must
    // come in as a parameter.
    for (auto& c : sql) {
      if (c == '$') c = '?';
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
      fail("cannot prepare a statement");
    }
    Statement statement(raw);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      // SQLite numbers parameters from 1, so parameters[0] is $1. SQLITE_TRANSIENT makes SQLite
      // copy the text, and the caller's values need not outlive this function.
      const int bound = parameters[i] ? sqlite3_bind_text(statement.get(), index, parameters[i]->data(),
                                                          static_cast<int>(parameters[i]->size()), SQLITE_TRANSIENT)
                                      : sqlite3_bind_null(statement.get(), index);
      if (bound != SQLITE_OK) fail("cannot bind a value");
    }
    return statement;
  }

  std::string path_;
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace kvisp::production
