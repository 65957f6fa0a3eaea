#include "db/Error.h"
#include "db/Provider.h"
#include "text/Encoding.h"

namespace vt::db {

std::vector<Variant> Session::InsertRow(const std::string& table, const std::vector<ColumnInfo>& columns,
                                        const std::vector<std::pair<std::string, Variant>>& values) {
  std::vector<Variant> row(columns.size());
  std::vector<bool> assigned(columns.size(), false);
  for (const auto& [name, value] : values) {
    std::size_t i = 0;
    while (i < columns.size() && !text::EqualsNoCase(columns[i].name, name)) ++i;
    if (i == columns.size()) throw DbError("列名 '" + name + "' 无效");
    row[i] = value;
    assigned[i] = true;
  }
  auto appender = PrepareAppend(table, columns, assigned);
  appender->Insert(row);
  appender->ReadBack(row);
  return row;
}

}  // namespace vt::db
