#pragma once
// SQL Server collations as far as they change a result here: whether case and accents count. Every T-SQL
// text comparison pads the shorter text with blanks, so trailing blanks never count. Each combination is
// a SQLite collation ("vt_ci_as" …) that the generator names wherever T-SQL compares, groups or orders
// text; the server's default is Chinese_PRC_CI_AS.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace vt::db::sql {

struct Collation {
  bool caseSensitive = false;
  bool accentSensitive = true;
};

// The collation a SQL Server name stands for (Latin1_General_CS_AS, Chinese_PRC_CI_AI,
// SQL_Latin1_General_CP1_CI_AS, …_BIN, …_BIN2); false for a name SQL Server does not have.
bool CollationOf(std::string_view name, Collation& out);
// The SQLite collation that compares as c does.
const char* SqliteCollationName(const Collation& c);

// -1, 0, 1: a against b under c, trailing blanks ignored.
int CompareText(std::string_view a, std::string_view b, const Collation& c);
// The character as c compares it (folded when case does not count, without its accent when accents do
// not).
char32_t CollationKey(char32_t ch, const Collation& c);

void RegisterCollations(sqlite3* db);

}  // namespace vt::db::sql
