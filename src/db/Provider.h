#pragma once
// What an engine implements so that Connection and Query can drive it. The embedded engines, the Access
// file reader and the ODBC driver are providers; services never see this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/ConnectionString.h"
#include "db/FieldKind.h"
#include "db/Variant.h"

namespace vt::platform {
class Clock;
}

namespace vt::db {

class EngineSettings;

struct ColumnInfo {
  std::string name;
  FieldKind kind = FieldKind::WideString;
  // Declared length of text and binary columns, 0 when unbounded; the storage bytes of smalldatetime,
  // smallmoney and tinyint; precision * 100 + scale of a decimal.
  int size = 0;
  bool nullable = true;
  int precision = 0;  // decimal columns: digits in all and after the point; 0 for other kinds
  int scale = 0;
  ComplexColumn complex = ComplexColumn::None;
  // Session::Design only: the column's default as the database keeps it, in its own dialect ("0", "Now()",
  // "((getdate()))"); empty when it has none.
  std::string defaultText = {};
};

// One file of an Access attachment column, as it was attached.
struct Attachment {
  std::string name;  // file name
  std::string type;  // extension, as Access keeps it ("txt")
  Bytes data;        // the file's bytes
};

// The values a complex column holds for one row of its table.
struct ComplexRow {
  std::int64_t row = 0;  // the row's place (from 0) among the table's rows as `select * from [T]` returns them
  // The row's primary key columns and values; empty when the table has no primary key.
  std::vector<std::pair<std::string, Variant>> key;
  std::vector<Attachment> files;  // attachment column: the files in the order they were attached
  std::vector<Variant> values;    // multi-value column: the values; version history: every text, oldest first
};

// A table's keys and indexes, and its references to other tables, as the database keeps them.
struct IndexDesign {
  std::string name;
  std::vector<std::string> columns;
  std::vector<bool> descending;  // per column
  bool unique = false;
  bool primary = false;  // the primary key (unique too)
};

struct ForeignKeyDesign {
  std::string name;
  std::vector<std::string> columns;
  std::string refTable;
  std::vector<std::string> refColumns;
  bool cascadeDelete = false;
  bool cascadeUpdate = false;
};

struct TableDesign {
  std::vector<ColumnInfo> columns;  // nullable false: the column is required
  std::vector<IndexDesign> indexes;
  std::vector<ForeignKeyDesign> foreignKeys;
};

// A query kept in the database: an Access saved query (rebuilt from the file's query definitions) or a
// view of an embedded engine.
struct SavedQuery {
  enum class Kind { Select, Union, Crosstab, Parameter, MakeTable, Append, Update, Delete, Other };
  std::string name;
  Kind kind = Kind::Select;
  // The statement in the database's dialect (Jet SQL for Access, with a PARAMETERS clause where it has
  // one); empty when it could not be rebuilt, and then `problem` says why.
  std::string sql;
  std::string problem;
};

// How the operator calls a kind of query ("选择查询").
const char* SavedQueryKindName(SavedQuery::Kind kind);

// The rows of one SELECT, read forward only. Rows are produced as they are read: a cursor over a million
// rows holds one row at a time.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  // The number of rows the statement returns, known before the first Next().
  virtual std::int64_t RecordCount() = 0;
  // Fills row with the next row's values (one per column); false at the end.
  virtual bool Next(std::vector<Variant>& row) = 0;
  // The table that Append/Edit write to, when the statement reads exactly one table; empty otherwise.
  virtual std::string UpdatableTable() const { return {}; }
  // Values that find the current row again for an update (for example its key or row id); empty when the
  // provider cannot update rows of this cursor.
  virtual std::vector<std::pair<std::string, Variant>> RowLocator() const { return {}; }
};

// A row an engine refused in RowAppender::InsertRows: its place among the rows given and the engine's message.
struct RefusedRow {
  std::size_t index;
  std::string reason;
};

// An append prepared for one table and one choice of assigned columns: the statement is built, parsed and
// typed once, so that each row only binds its values and runs.
class RowAppender {
 public:
  virtual ~RowAppender() = default;
  // Appends a row holding the assigned values of `row` (one value per result column). On success `row`
  // holds the assigned values as the columns store them and the identity the engine gave the row; on
  // failure `row` is left as it was and nothing of the row is stored.
  virtual void Insert(std::vector<Variant>& row) = 0;
  // Fills in the columns of the row last inserted that defaults filled, as stored. Asked only when the
  // row is read, so that an append nobody reads back costs no read.
  virtual void ReadBack(std::vector<Variant>& row) { (void)row; }
  // Appends rows in their order, giving nothing back (the rows may be changed). Each row the engine
  // refuses is refused alone, as by Insert, and listed with the engine's message; the others are stored.
  // A TransactionLost still raises. This one inserts them one by one; an engine may send several rows per
  // statement.
  virtual std::vector<RefusedRow> InsertRows(std::span<std::vector<Variant>> rows);

 protected:
  // Runs `insert` for the row at `index` alone: a refusal is listed with the engine's message, a lost
  // transaction still raises.
  static void InsertAlone(std::size_t index, std::vector<RefusedRow>& refused,
                          const std::function<void()>& insert);
};

// What a whole-database run holds on its databases while it runs: transfers share them (several may read
// from or write into one database at once), formatting holds its database alone.
enum class RunClaim { Shared, Exclusive };

// One open connection to one database.
class Session {
 public:
  virtual ~Session() = default;
  // Runs a statement that returns no rows; returns the number of rows it changed (-1 when unknown).
  virtual std::int64_t Execute(const std::string& sql) = 0;
  virtual std::unique_ptr<Cursor> Open(const std::string& sql) = 0;
  // Tables and views, no system tables, in the engine's order.
  virtual std::vector<std::string> Tables() = 0;
  // Column names of a table in the engine's order; empty when there is no such table.
  virtual std::vector<std::string> Columns(const std::string& table) = 0;
  // Seconds a statement may run; 0 means no limit.
  virtual void SetCommandTimeout(int seconds) = 0;

  // One transaction at a time (no nesting). Inside it, a statement that fails undoes only its own work;
  // when the engine undid the whole transaction instead, the statement raises TransactionLost and the
  // session is out of the transaction. Raise DbError when the engine cannot (a read-only file).
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
  virtual bool InTransaction() const = 0;

  // An append to `table` prepared once for the columns of a result (`columns`) of which those marked in
  // `assigned` get values; the other columns take their defaults. Raises DbError for a table or column
  // the engine cannot write.
  virtual std::unique_ptr<RowAppender> PrepareAppend(const std::string& table, const std::vector<ColumnInfo>& columns,
                                                     const std::vector<bool>& assigned) = 0;
  // One append without keeping the statement: values name only the columns assigned (each one of
  // `columns`). Returns the row as stored (defaults read back), in the order of `columns`.
  std::vector<Variant> InsertRow(const std::string& table, const std::vector<ColumnInfo>& columns,
                                 const std::vector<std::pair<std::string, Variant>>& values);
  // The table's columns, keys, indexes and foreign keys; raises DbError where the engine cannot tell.
  virtual TableDesign Design(const std::string& table);
  // The database's saved queries (views), in the order they were created; raises DbError where the engine
  // keeps none it can tell.
  virtual std::vector<SavedQuery> SavedQueries();
  // Claims the database for a run until ReleaseRun or the session closes, across programs; never waits:
  // raises DatabaseInUse when another run holds it in a way that conflicts. One claim per session.
  virtual void ClaimRun(RunClaim claim) = 0;
  virtual void ReleaseRun() = 0;
  // Changes the row that `locator` finds (from Cursor::RowLocator).
  virtual void UpdateRow(const std::string& table, const std::vector<std::pair<std::string, Variant>>& locator,
                         const std::vector<std::pair<std::string, Variant>>& values) = 0;
  // What a complex column (ColumnInfo::complex) holds, one entry per row of the table, in the table's order.
  // Raises DbError when the table or column is missing, the column is not complex, or the engine has none.
  virtual std::vector<ComplexRow> ComplexValues(const std::string& table, const std::string& column);
};

// What a provider needs besides the connection string.
struct ProviderContext {
  const EngineSettings* settings = nullptr;
  const platform::Clock* clock = nullptr;  // the engines' Date(), Now(), GETDATE(); null means the system clock
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Opens a session for the connection string or raises DbError with a message for the operator.
  virtual std::unique_ptr<Session> Connect(const ConnectionString& cs, const ProviderContext& ctx) = 0;
};

// Providers by the connection string's Provider value ("Microsoft.Jet.OLEDB.4.0", "SQLOLEDB.1"), chosen
// with the engine settings. Engines register themselves when the program starts (RegisterBuiltinProviders).
using ProviderFactory = std::function<std::unique_ptr<Provider>(const EngineSettings&)>;
// kind: "embedded", "odbc", "mdb" …; the provider name compares without regard to case.
void RegisterProvider(const std::string& providerName, const std::string& kind, ProviderFactory factory);
// The provider for a name under the settings in force; raises DbError for an unknown provider.
std::unique_ptr<Provider> MakeProvider(const std::string& providerName, const EngineSettings& settings);
// Registers the engines built into the program; runs once, the first time a connection opens.
void RegisterBuiltinProviders();

}  // namespace vt::db
