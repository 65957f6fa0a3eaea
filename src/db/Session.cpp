#include "db/Error.h"
#include "db/Provider.h"
#include "text/Encoding.h"

namespace vt::db {

std::vector<ComplexRow> Session::ComplexValues(const std::string& table, const std::string& column) {
  throw DbError("表“" + table + "”的列“" + column + "”不是附件或多值列");
}

std::vector<Variant> Session::InsertRow(const std::string& table, const std::vector<ColumnInfo>& columns,
                                        const std::vector<std::pair<std::string, Variant>>& values) {
  // A value for a column the result does not show goes in all the same; the engine judges the name.
  std::vector<ColumnInfo> all = columns;
  std::vector<Variant> row(columns.size());
  std::vector<bool> assigned(columns.size(), false);
  for (const auto& [name, value] : values) {
    std::size_t i = 0;
    while (i < all.size() && !text::EqualsNoCase(all[i].name, name)) ++i;
    if (i == all.size()) {
      ColumnInfo extra;
      extra.name = name;
      all.push_back(extra);
      row.emplace_back();
      assigned.push_back(false);
    }
    row[i] = value;
    assigned[i] = true;
  }
  auto appender = PrepareAppend(table, all, assigned);
  appender->Insert(row);
  appender->ReadBack(row);
  row.resize(columns.size());
  return row;
}

void RowAppender::InsertAlone(std::size_t index, std::vector<RefusedRow>& refused,
                              const std::function<void()>& insert) {
  try {
    insert();
  } catch (const TransactionLost&) {
    throw;
  } catch (const std::exception& e) {
    refused.push_back({index, e.what()});
  }
}

std::vector<RefusedRow> RowAppender::InsertRows(std::span<std::vector<Variant>> rows) {
  std::vector<RefusedRow> refused;
  for (std::size_t i = 0; i < rows.size(); ++i) InsertAlone(i, refused, [&] { Insert(rows[i]); });
  return refused;
}

TableDesign Session::Design(const std::string& table) {
  throw DbError("此数据库不能读出表 '" + table + "' 的键、索引和关系");
}

std::vector<SavedQuery> Session::SavedQueries() { throw DbError("此数据库不能列出保存的查询"); }

const char* SavedQueryKindName(SavedQuery::Kind kind) {
  switch (kind) {
    case SavedQuery::Kind::Select: return "选择查询";
    case SavedQuery::Kind::Union: return "联合查询";
    case SavedQuery::Kind::Crosstab: return "交叉表查询";
    case SavedQuery::Kind::Parameter: return "参数查询";
    case SavedQuery::Kind::MakeTable: return "生成表查询";
    case SavedQuery::Kind::Append: return "追加查询";
    case SavedQuery::Kind::Update: return "更新查询";
    case SavedQuery::Kind::Delete: return "删除查询";
    case SavedQuery::Kind::Other: break;
  }
  return "数据定义或传递查询";
}

}  // namespace vt::db
