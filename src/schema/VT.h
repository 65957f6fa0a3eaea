#pragma once
// The operations of TVT, the component's DDL builder: the suite's tables with their key and audit
// columns, and columns described by a data-type label with their defaults, in either dialect. TVT keeps
// its connection and dialect code (framework/VT.h); these work on them.
//
// Names are bracketed with "]" doubled and caller values written as literals with the quote doubled;
// numeric defaults must be plain numbers. A filter condition is SQL of the caller's own and is trusted as
// such: it is sent as given.

#include <string>

#include "framework/VT.h"

namespace vt::schema {

using framework::TVT;

// Dialect literals: "A" is Jet SQL, any other code T-SQL.
std::string BooleanLiteral(const TVT& vt, bool flag);  // True/False or 1/0
std::string DateQuote(const TVT& vt);                  // # or '
std::string StringQuote(const TVT& vt);                // " or '
std::string TrueLiteral(const TVT& vt);
std::string FalseLiteral(const TVT& vt);

// Whether the trimmed name is a table or view of the connection, without regard to case; false for an
// empty name or no connection. Errors of the connection reach the caller.
bool TableExists(const TVT& vt, const std::string& table);
// Whether the table has the column: "T.C" looks for C, one pair of enclosing brackets is dropped, blanks
// are trimmed; compared without regard to case. Errors of the connection reach the caller.
bool ColumnExists(const TVT& vt, const std::string& table, const std::string& column);

// Creates the table with the key ID and the audit columns AddDateTime, AddOperator, LastModDateTime and
// LastModOperator; false when it exists or its creation failed (a failing audit column is let go).
bool CreateAuditedTable(TVT& vt, const std::string& table);

// Adds the column for a data-type label (字符型, 备注型, 整数型, 数字型, 浮点型, 货币型, 日期型, 布尔型,
// 图片型, 附件型) with its default, then sets the default in the rows already there. 图片型 and 附件型
// become two columns, column_IMAGEPATH/_IMAGEOLE and column_FILEPATH/_FILEOLE. 整数型 with the default
// "自动编号" is the auto-number key (always named ID on Access). False when the table is missing, the
// column exists, the label is unknown or the statement failed.
bool AddTypedColumn(TVT& vt, const std::string& table, const std::string& column, const std::string& label,
                    int length, const std::string& defaultText);

// Sets the column to the value in every row (those of the filter when it is not blank). False when the
// table or column is missing, the label unknown, the value unusable for the label, or the update failed.
bool FillColumnDefault(TVT& vt, const std::string& table, const std::string& column, const std::string& label,
                       const std::string& value, const std::string& filter);

}  // namespace vt::schema
