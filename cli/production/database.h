// The little kvisp needs of a SQL database, the same for SQLite and for
// PostgreSQL: statements with parameters (never text pasted into SQL), rows of
// texts, and transactions. Statements are written once with $1, $2, ... for
// their parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kvisp::production {

using Value = std::optional<std::string>;  // nothing: NULL
using Row = std::vector<Value>;

// A failure of the database, with its reason (a PostgreSQL password never in it).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Dialect { sqlite, postgres };

class Database {
 public:
  virtual ~Database() = default;

  [[nodiscard]] virtual Dialect dialect() const = 0;

  // `exclusive`: the transaction takes the database's write lock at once
  // (SQLite; PostgreSQL locks the rows a statement names).
  virtual void begin(bool exclusive) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& parameters) = 0;
  // The number of rows the statement changed.
  virtual std::int64_t execute(const std::string& sql, const std::vector<Value>& parameters) = 0;

  // The id the last insert into `table` gave (its "id" column).
  virtual std::string insertReturningId(const std::string& sql, const std::vector<Value>& parameters) = 0;

  // Creates the tables when missing; only one process at a time.
  virtual void createSchema(const std::vector<std::string>& statements) = 0;

  // How the store is named in messages: a path, or the connection without its password.
  [[nodiscard]] virtual std::string name() const = 0;
};

// "postgresql://..." or "postgres://...": PostgreSQL (libpq's URL, its
// parameters included). Anything else is the path of a SQLite file (made when
// missing).
bool isPostgresUrl(const std::string& location);
std::unique_ptr<Database> openDatabase(const std::string& location);

std::unique_ptr<Database> openSqlite(const std::string& path);
std::unique_ptr<Database> openPostgres(const std::string& connection);

// The connection text with its password, if any, replaced by "***": the
// userinfo of a URL, a password= parameter of a URL's query or of a libpq
// key=value text.
std::string maskedConnection(const std::string& connection);

// Runs `body` in a transaction: commits when it returns, rolls back when it throws.
template <typename Body>
auto inTransaction(Database& db, bool exclusive, Body&& body) {
  db.begin(exclusive);
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      db.commit();
    } else {
      auto result = body();
      db.commit();
      return result;
    }
  } catch (...) {
    try {
      db.rollback();
    } catch (const StoreError&) {
      // The first failure is the one to report; a connection that went away
      // has rolled back on its own.
    }
    throw;
  }
}

}  // namespace kvisp::production
