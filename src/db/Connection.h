#pragma once
// A database connection as the services use it: an OLE DB connection string, open/close, statements
// without results, the schema lists and a statement trace.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/EngineSettings.h"
#include "db/Provider.h"

namespace vt::db {

class Connection {
 public:
  // settings: the engine settings to use; when null, param/Engines.ini beside the executable.
  explicit Connection(std::shared_ptr<const EngineSettings> settings = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A new, closed connection on another string with this one's engine settings, trace, clock and time-out
  // (another database of the same server).
  std::unique_ptr<Connection> Sibling(const std::string& connectionString) const;

  // Changing the string of an open connection closes it first.
  void SetConnectionString(const std::string& text);
  const std::string& ConnectionString() const { return connectionString_; }

  // Opens with the current string; raises DbError with the engine's message. Opening an open connection
  // does nothing.
  void Open();
  void Close();
  bool Connected() const { return session_ != nullptr; }

  // Runs a statement that returns no rows; opens the connection first when closed. Returns the rows changed.
  std::int64_t Execute(const std::string& sql);
  // Tables and views, no system tables, in the engine's order.
  std::vector<std::string> TableNames();
  // Column names of a table in the engine's order; empty for a missing table.
  std::vector<std::string> ColumnNames(const std::string& table);
  // The saved queries (views) of the database, opening the connection when closed; see Session::SavedQueries.
  std::vector<SavedQuery> SavedQueries();
  // What an attachment, multi-value or version-history column of a real Access file holds, row by row
  // (ComplexRow: the row's place and primary key, its files or values), all at once: an attachment column's
  // files are held in memory together. A query over the table shows such a column as text only (Field::Info
  // says which kind it is). Raises DbError for a column that is not one of them.
  std::vector<ComplexRow> ComplexValues(const std::string& table, const std::string& column);

  // ADO's transaction calls on the open session. BeginTrans returns the nesting level, always 1: a
  // transaction does not nest. Inside one, a statement that fails undoes only its own work; when the
  // engine had to undo the whole transaction instead, the statement raises TransactionLost and the
  // connection is out of the transaction. Closing the connection rolls an open transaction back. The
  // reader of real Access files refuses: nothing there can change.
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return session_ && session_->InTransaction(); }

  // Session::ClaimRun / ReleaseRun on the open session; closing the connection releases the claim too.
  void ClaimRun(RunClaim claim);
  void ReleaseRun();

  // Seconds; 30 by default as in the Windows layer; 0 means no limit.
  int CommandTimeout() const { return commandTimeout_; }
  void SetCommandTimeout(int seconds);

  // Called with every statement sent, exactly as sent (Execute and Query::Open alike).
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // The clock the embedded engines read for Date(), Now() and GETDATE(); null means the system clock.
  void SetClock(const platform::Clock* clock) { clock_ = clock; }

  // For Query: the open session (opening the connection when needed), and the trace.
  Session& session();
  void TraceStatement(const std::string& sql) const;
  bool Tracing() const { return static_cast<bool>(trace_); }
  // Changes whenever a session opens or closes, so that what a query prepared on one session is never
  // used after it.
  std::uint64_t SessionSerial() const { return sessionSerial_; }

 private:
  std::shared_ptr<const EngineSettings> settings_;
  std::string connectionString_;
  std::unique_ptr<Provider> provider_;
  std::unique_ptr<Session> session_;
  int commandTimeout_ = 30;
  std::uint64_t sessionSerial_ = 0;
  std::function<void(const std::string&)> trace_;
  const platform::Clock* clock_ = nullptr;
};

// The engine settings every connection without its own uses: param/Engines.ini beside the executable
// unless SetDefaultEngineSettings chose another (veltrane --engines).
std::shared_ptr<const EngineSettings> DefaultEngineSettings();
void SetDefaultEngineSettings(std::shared_ptr<const EngineSettings> settings);

// The trace every new connection gets unless told otherwise (veltrane --trace-sql).
void SetDefaultTrace(std::function<void(const std::string&)> trace);

// The clock every new connection gets unless told otherwise (veltrane --now, tests).
void SetDefaultClock(const platform::Clock* clock);
const platform::Clock* DefaultClock();

}  // namespace vt::db
