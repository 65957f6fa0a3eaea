#pragma once
// A SQLite connection as the embedded engines use it: statements with the command time-out and errors
// turned into DbError with a message for the operator.

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/Variant.h"

namespace vt::db::engines {

class Statement;

class SqliteDb {
 public:
  // Opens an existing file (create=false) or makes a new one; raises DbError.
  SqliteDb(const std::string& path, bool create);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  // Opened read-only because the file or its folder cannot be written.
  bool readOnly() const { return readOnly_; }

  // Runs statements without results.
  void Exec(const std::string& sql);
  // One statement with parameters; returns the rows changed.
  std::int64_t Run(const std::string& sql, const std::vector<Variant>& params = {});
  // The first column of the first row, or NULL.
  Variant Scalar(const std::string& sql, const std::vector<Variant>& params = {});
  sqlite3_stmt* Prepare(const std::string& sql);

  // A transaction that takes the write lock at once (waiting for another writer as a busy statement
  // does), so that the work inside it never fails for want of upgrading a read lock.
  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // Seconds a statement may run from now (0: no limit); Disarm ends the limit. A statement that finds
  // another connection writing waits for it within the same limit, as a server's lock wait does; outside
  // an armed call the wait is kLockWait.
  void Arm(int seconds);
  void Disarm() { armed_ = unlimited_ = false; }
  static constexpr std::chrono::seconds kLockWait{30};
  // The message for a failed SQLite call (the statement's or the connection's last error). A failed
  // statement undoes only its own work; when SQLite had to undo the whole open transaction instead
  // (a full disk, an I/O error), the error is a TransactionLost.
  [[noreturn]] void Fail(int rc);

 private:
  static int Progress(void* self);
  static int Busy(void* self, int count);
  [[noreturn]] void Raise(const std::string& message);
  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
  std::string path_;
  bool readOnly_ = false;
  bool armed_ = false;
  bool unlimited_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point busySince_;
};

// A prepared statement that is finalized with its owner.
class Stmt {
 public:
  Stmt() = default;
  Stmt(SqliteDb& db, const std::string& sql) : s_(db.Prepare(sql)) {}
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// A savepoint rolled back unless Commit() is called: a failing statement changes nothing.
class Savepoint {
 public:
  explicit Savepoint(SqliteDb& db);
  ~Savepoint();
  void Commit();

 private:
  SqliteDb& db_;
  bool done_ = false;
};

// Turns SQLite's own message into the operator's.
std::string TranslateSqliteError(const std::string& message);

}  // namespace vt::db::engines
