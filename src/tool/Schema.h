#pragma once
// Bringing a target database up to its source's structure: missing tables with only their ID key, missing
// columns with a type chosen from the source column's field kind. Nothing is dropped or altered.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt::db {
class Connection;
struct TableDesign;
enum class FieldKind;
}

namespace vt::tool {

// One of "数字型", "时间型", "布尔型", "OLE型", "文本型" for a field kind ("TBCDField") or one of the
// suite's data-type labels ("货币型"); anything unknown is "文本型".
std::string FieldTypeLabel(const std::string& name);

// "VT_<database>_<table>_<column>" (each trimmed) with every "(" and ")" made "_".
std::string ConstraintName(const std::string& database, const std::string& table, const std::string& column);

// Names compared with ASCII letters case-insensitive, as both engines compare identifiers.
bool ContainsName(const std::vector<std::string>& names, const std::string& name);

// The statement that creates a table missing on the target (direction 1: on SQL Server, 2: on Access).
std::string CreateTableStatement(int direction, const std::string& table);
// The statement that adds column `column` of field kind `kind` to `table` on the target. unicodeText makes
// text columns on SQL Server nVarchar(255), which keeps characters outside GBK that Varchar(255) cannot.
// precision and scale are a decimal column's: one that money cannot hold (more than 4 digits after the
// point, or more than 19 in all) becomes a decimal of its own size. textLength is a text column's declared
// length, 0 when unknown: SQL Server takes it (255 when unknown), Access a Text(n) of at most 255.
std::string AddColumnStatement(int direction, const std::string& database, const std::string& table,
                               const std::string& column, const std::string& kind, bool unicodeText = false,
                               int precision = 0, int scale = 0, int textLength = 0);

// A source column's default (as its database keeps it) in the target's dialect: numbers, quoted text,
// True/False/Yes/No, ISO dates, and the current date, time or both (Access Date(), Time(), Now() ↔ SQL
// Server getdate() and its exact day and time-of-day forms). "" when the source's default means none (NULL,
// an empty date); nullopt when it cannot be carried exactly (any other expression or function).
std::optional<std::string> TranslateDefault(int direction, const std::string& sourceDefault, db::FieldKind kind);

// The query, returning no row, whose fields give the field kinds of a source table's columns: the table's
// own ID column is asked for no row when it has one (in any letter case), a condition no row meets otherwise.
std::string FieldKindsStatement(const std::string& table, const std::vector<std::string>& columns);

// A schema statement that failed: the run goes on without it.
struct SchemaFailure {
  std::string statement;
  std::string reason;
};

// Creates on the target every source table it lacks (compared case-insensitively); failures are collected,
// not raised. afterEach runs after every statement that succeeded. Source tables named in leaveOut are no
// tables to copy (views that become views).
void AddMissingTables(int direction, db::Connection& access, db::Connection& sqlServer,
                      std::vector<SchemaFailure>& failures, const std::function<void()>& afterEach,
                      const std::vector<std::string>& leaveOut = {});

// A column AddMissingColumns added: its type as written, and whether the statement gave it a default.
struct AddedColumn {
  std::string type;
  bool withDefault = false;
};

// Adds to the target table every column of the source table it lacks. With sourceDesign, text columns get
// the source's declared length, and added receives each added column. Raises when the source table's field
// kinds cannot be read; statements that fail are collected.
void AddMissingColumns(int direction, db::Connection& access, db::Connection& sqlServer, const std::string& database,
                       const std::string& table, std::vector<SchemaFailure>& failures,
                       const std::function<void()>& afterEach, bool unicodeText = false,
                       const db::TableDesign* sourceDesign = nullptr,
                       std::map<std::string, AddedColumn>* added = nullptr);

}  // namespace vt::tool
