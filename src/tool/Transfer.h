#pragma once
// The row transfer: every row of every table both databases have, column by column for the columns both
// tables have, with a table bar and a row bar. Rows are only appended; nothing is compared or removed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool/Schema.h"
#include "tool/Views.h"

namespace vt::db {
class Connection;
}
namespace vt::platform {
class Dialogs;
class EventPump;
class ProgressWindow;
class ProgressWindows;
}  // namespace vt::platform

namespace vt::tool {

inline constexpr const char* kNoCommonTables = "两个数据库中的数据表没有一个是对应,不能进行数据转换";
inline constexpr const char* kProgressText = "正在进行数据处理，请稍等。。。。。";
// Source rows per transaction on the target, as established migration tools batch them.
inline constexpr std::int64_t kBatchRows = 10000;

// How the full design names the defaults and required columns it made (TableReport::designMade).
inline constexpr const char* kDefaultItem = "默认值 ";
inline constexpr const char* kRequiredItem = "必填列 ";

// Values changed on their way in one and the same way: how many, the first one's row, their columns.
struct ValueChanges {
  std::int64_t count = 0;
  std::int64_t firstRow = 0;
  std::vector<std::string> columns;
  void Add(std::int64_t row, const std::string& column);
};

// What happened to one common table.
struct TableReport {
  std::string table;
  std::int64_t rowsRead = 0;
  std::int64_t rowsPosted = 0;
  std::int64_t rowsCancelled = 0;
  std::int64_t valuesUnset = 0;  // values that could not be set (the row was still posted)
  // Values not written as they were read, all told and by how: text with characters outside GBK into a
  // varchar column, where each such character becomes '?'; a NULL into an Access Yes/No column, which
  // holds no NULL and stores No.
  std::int64_t valuesChanged = 0;
  ValueChanges outsideGbk;
  ValueChanges nullsAsNo;
  // Access attachment columns: their file names arrive as text, their files as rows of the table
  // AttachmentTable(table), which has a report of its own.
  std::vector<std::string> attachmentColumns;
  std::vector<std::string> sourceOnlyColumns;  // source columns without an exactly-named target column
  // Auto-increment key columns whose source values were not kept: the target already held rows, so it
  // numbered the appended rows itself.
  std::vector<std::string> renumberedKeys;
  std::vector<std::string> reasons;            // the first few reasons for unset values and cancelled rows
  bool failed = false;
  std::string failReason;
  // With the full design: what was made of the source table's design, and what was not with why.
  std::vector<std::string> designMade;
  std::vector<std::string> designMissing;
};

// Everything a run left behind that did not go through, for the operator.
struct TransferReport {
  int direction = 0;
  std::string runError;  // the error that ended the run early ("导入失败"), empty when it ran through
  bool noCommonTables = false;
  std::vector<SchemaFailure> schemaFailures;
  std::vector<std::string> uncopiedTables;  // source tables without an exactly-named target table
  std::vector<TableReport> tables;          // one per common table, in order
  std::vector<QueryReport> queries;         // with the full design: each saved query (view) of the source

  std::vector<std::string> FailedTables() const;
  // Anything not copied as it was: failed tables, cancelled rows, unset or changed values, uncopied tables or
  // columns, renumbered keys, schema failures, design or queries not made.
  bool Clean() const;
};

// What became of a table's values that were not written as they were read; empty when there are none.
std::string ChangedValuesText(const TableReport& table);

// What the full design made of one table and what it did not, with why; empty when nothing was asked.
std::string DesignText(const TableReport& t);
// The table that holds the files of a table's attachment columns.
std::string AttachmentTable(const std::string& table);
// Where an attachment column's files went.
std::string AttachmentText(const std::string& table, const std::string& column);

// The report as the operator reads it, one line per fact, in Chinese; empty when the run was clean.
std::string ReportText(const TransferReport& report);

struct TransferPorts {
  platform::ProgressWindows* progress = nullptr;  // the dialog with L, P1 and P2
  platform::EventPump* events = nullptr;
  platform::Dialogs* dialogs = nullptr;
};

// Direction 1 copies Access → SQL Server, 2 SQL Server → Access. Both connections are open. database is the
// chosen program's SQL Server database name, part of the constraint names of added columns.
class TDataTransfer {
 public:
  TDataTransfer(db::Connection& access, db::Connection& sqlServer, std::string database, TransferPorts ports);

  // Raises only on errors outside the per-table trap (a table list that cannot be read). The report holds
  // what the run got through, also when it raised.
  void TransferDatabase(int direction);
  // One table; raises on any error the row loop does not trap itself. Fills `report` as it goes.
  void TransferTable(int direction, const std::string& table, platform::ProgressWindow& dialog, TableReport& report);

  // Source rows per transaction on the target.
  void SetBatchRows(std::int64_t rows) { batchRows_ = rows; }
  // Text columns added on SQL Server become nVarchar(255) instead of Varchar(255), so that characters
  // outside GBK are kept.
  void SetUnicodeText(bool on) { unicodeText_ = on; }
  // The tables this run creates also get the source's text lengths, defaults, required columns, keys,
  // indexes and relationships, in either direction; the source's saved select queries (views) become views.
  void SetFullSchema(bool on) { fullSchema_ = on; }

  const TransferReport& Report() const { return report_; }
  std::vector<std::string> FailedTables() const { return report_.FailedTables(); }

 private:
  void Pump();
  // The design of the tables this run created, after their rows are in; relationships last.
  void CarryDesign(int direction, const std::vector<std::string>& created, const std::vector<std::string>& common);
  // Direction 1: the files of the table's attachment columns as rows of AttachmentTable(table), made when
  // missing: the owning row's key, the column, and each file's name, type and bytes. Fills the child
  // table's own report.
  void CopyAttachments(const TableReport& parent, TableReport& child);
  db::Connection& access_;
  db::Connection& sqlServer_;
  std::string database_;
  TransferPorts ports_;
  TransferReport report_;
  std::int64_t batchRows_ = kBatchRows;
  bool unicodeText_ = false;
  bool fullSchema_ = false;
  std::map<std::string, std::map<std::string, AddedColumn>> addedTypes_;  // table → column → as added
};

}  // namespace vt::tool
