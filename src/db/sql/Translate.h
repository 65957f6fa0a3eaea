#pragma once
// A SELECT of one dialect written as text of the other: Jet SQL to T-SQL and back, through the shared
// parser's tree. What the other dialect cannot say with the same result (a function with no equivalent,
// DISTINCTROW that removes rows DISTINCT would not) is not guessed: the translation names it instead.

#include <functional>
#include <string>
#include <vector>

#include "db/Provider.h"
#include "db/sql/Dialect.h"

namespace vt::db::sql {

struct Translation {
  std::string sql;      // the SELECT in the other dialect; empty when it could not be translated
  std::string problem;  // why not, naming the function or clause
  // Remarks on a translation that was made ("ORDER BY 没有保留"), for the report.
  std::vector<std::string> notes;
  // The tables and views the query reads (FROM and subqueries), each once, as written.
  std::vector<std::string> sources;
};

struct TranslateOptions {
  // The columns of a table or saved query the query reads, with their kinds; empty when unknown. Used
  // where the translation depends on which table a column comes from or on its kind.
  std::function<std::vector<ColumnInfo>(const std::string& table)> columnsOf;
  // The sets of columns that tell a table's records apart (its primary key, unique indexes over required
  // columns); empty when unknown. DISTINCTROW is translated only where the result shows one.
  std::function<std::vector<std::vector<std::string>>(const std::string& table)> keysOf;
};

// `sql` is one SELECT of dialect `from`, or a CREATE VIEW statement, whose SELECT is translated.
Translation TranslateSelect(const std::string& sql, DialectId from, DialectId to, const TranslateOptions& options = {});

}  // namespace vt::db::sql
