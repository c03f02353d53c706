// PostgreSQL, for a line of several machines: the server serialises what
// SQLite's file lock serialises on one machine.
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "production/database.h"

namespace kvisp::production {

namespace {

// Any constant of kvisp's own: the schema is created by one process at a time.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(20260422)";

// Every statement goes through run(), which throws StoreError on failure, so the callers handle
// successful results alone. One connection serves the object for its whole life.
class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& connection) : name_(maskedConnection(connection)) {
    connection_.reset(PQconnectdb(connection.c_str()));
    // PQconnectdb returns null when memory runs out and otherwise a connection object even after a
    // failure, since that object holds the reason. Hence both tests, and fail() can tell the two
    // cases apart.
    if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) fail("cannot connect");
    // Keep the server's notices ("relation already exists") off kvisp's output.
    PQsetNoticeProcessor(
        connection_.get(), [](void*, const char*) {}, nullptr);
  }

  [[nodiscard]] Dialect dialect() const override { return Dialect::postgres; }
  // The flag has no effect here: a plain BEGIN locks nothing, so any exclusion has to come from
  // the statements that follow, as createSchema() does with its advisory lock.
  void begin(bool /*exclusive*/) override { run("BEGIN", {}); }
  void commit() override { run("COMMIT", {}); }
  void rollback() override { run("ROLLBACK", {}); }

  std::vector<Row> query(const std::string& sql, const std::vector<Value>& parameters) override {
    const Result result = run(sql, parameters);
    std::vector<Row> rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    for (int r = 0; r < count; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue gives an empty string for NULL as well, so without this test NULL and ''
        // would look the same to the caller.
        if (PQgetisnull(result.get(), r, c) != 0) {
          row.emplace_back();
        } else {
          row.emplace_back(
              std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::int64_t execute(const std::string& sql, const std::vector<Value>& parameters) override {
    const Result result = run(sql, parameters);
    const char* changed = PQcmdTuples(result.get());
    // PQcmdTuples gives an empty string for statements that count no rows, such as CREATE TABLE;
    // std::stoll would throw on it.
    return changed != nullptr && *changed != '\0' ? std::stoll(changed) : 0;
  }

  std::string insertReturningId(const std::string& sql, const std::vector<Value>& parameters) override {
    // The clause is appended as text, so sql must not end in a semicolon or bring a RETURNING of
    // its own, and its table needs a column named id.
    const auto rows = query(sql + " RETURNING id", parameters);
    if (rows.size() != 1 || !rows[0].at(0)) throw StoreError("the record store " + name_ + ": an insert gave no id");
    return *rows[0][0];
  }

  void createSchema(const std::vector<std::string>& statements) override {
    // A line's user may lack the right to create: tables already there need nothing.
    const auto present = query(
        "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() AND table_name IN"
        " ('kvisp_records', 'kvisp_record_steps', 'kvisp_serial_pools', 'kvisp_serial_numbers')",
        {});
    // Values arrive as text, hence "4". With three of the four tables present all statements run,
    // so they must tolerate tables that exist.
    if (!present.empty() && present[0][0] == "4") return;
    inTransaction(*this, true, [&] {
      // The lock must come first in the transaction and is released when that ends. A second
      // process waits here until the first has committed its tables.
      run(kSchemaLock, {});
      for (const auto& s : statements) run(s, {});
    });
  }

  [[nodiscard]] std::string name() const override { return name_; }

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  using Result = std::unique_ptr<PGresult, Clear>;

  // Without a result the reason comes from the connection. It is copied into a string before the
  // result is cleared by its owner.
  [[noreturn]] void fail(const std::string& what, const PGresult* result = nullptr) const {
    std::string reason = result != nullptr ? PQresultErrorMessage(result)
                         : connection_     ? PQerrorMessage(connection_.get())
                                           : "out of memory";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    throw StoreError("the record store " + name_ + ": " + what + ": " + reason);
  }

  Result run(const std::string& sql, const std::vector<Value>& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    // The pointers borrow from parameters, which must outlive the call below; a null pointer
    // stands for SQL NULL.
    for (const auto& p : parameters) values.push_back(p ? p->c_str() : nullptr);
    Result result(PQexecParams(connection_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // Both codes mean success: BEGIN gives the first, a SELECT the second even when it finds no
    // rows.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("a statement failed", result.get());
    return result;
  }

  std::string name_;
  std::unique_ptr<PGconn, Finish> connection_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& connection) {
  return std::make_unique<PostgresDatabase>(connection);
}

}  // namespace kvisp::production
