#pragma once
// Data-item columns: adding one column for a data-type label to any table, on any connection and
// dialect, and giving the rows already there its default in place of null.
//
// Labels: 字符型, 备注型, 日期型, 布尔型, OLE型 (two columns, item + "PATH" and item + "OLE"), 数字型,
// 整数型, 货币型. Names are bracketed with "]" doubled (or written bare when they are plain identifiers),
// caller values written as literals with the quote doubled, numeric defaults must be plain numbers. A
// filter condition is SQL of the caller's own and is trusted as such: it is sent as given.

#include <string>

namespace vt::db {
class Connection;
}
namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

using framework::TVeltrane;

// Whether the table has the column, both sides trimmed and without regard to case; "[T].[C]" and "[C]"
// look for C. False for a missing table or no connection; errors of the connection reach the caller.
bool ColumnExists(db::Connection* connection, const std::string& table, const std::string& column);
// The same on the component's connection, and TableExists there.
bool SysColumnExists(TVeltrane& component, const std::string& table, const std::string& column);
bool SysTableExists(TVeltrane& component, const std::string& table);

// Result codes of AddColumn and FillColumnNulls.
enum ColumnResult : int {
  kColumnDone = 0,
  kColumnNoTable = 1,
  kColumnExists = 2,   // AddColumn: the column (its PATH column for OLE型) is there already
  kColumnMissing = 2,  // FillColumnNulls: the column (its PATH column for OLE型) is not there
  kColumnFailed = 3,   // the statement failed, or the label is unknown
};

// Adds the column with its default (on SQL Server a default constraint named "VT_" + constraint, or
// "VT_" + table + "_" + column when constraint is empty, parentheses turned into "_"), then fills the
// nulls (for OLE型 the path column's, with the caller's default). A length of 0 or less is 255. The dialect is "access" (any case) or anything else for SQL Server;
// the quote characters come from the component's own dialect.
int AddColumn(TVeltrane& component, db::Connection* connection, const std::string& dialect,
              const std::string& table, const std::string& column, const std::string& constraint,
              const std::string& label, int length, const std::string& defaultText);
// AddColumn on the component's connection and dialect.
int AddSysColumn(TVeltrane& component, const std::string& table, const std::string& column,
                 const std::string& constraint, const std::string& label, int length,
                 const std::string& defaultText);

// Sets the column to the default in the rows where it is null (on SQL Server a number column also where
// it holds -88888, the suite's null marker; a date or boolean where it holds the default itself; a text
// column only where it is null, so a text "NULL" stays), or in the rows of the filter when it is not blank. A date default of "NULL" or blank fills nothing and gives 0.
int FillColumnNulls(TVeltrane& component, db::Connection* connection, const std::string& dialect,
                    const std::string& table, const std::string& column, const std::string& label,
                    const std::string& defaultText, const std::string& filter);

}  // namespace vt::schema
