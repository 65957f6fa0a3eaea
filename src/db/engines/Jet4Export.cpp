#include "db/engines/Jet4Export.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Error.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "db/engines/MdbFile.h"
#include "db/engines/SqliteCatalog.h"
#include "db/engines/SqliteDb.h"
#include "db/engines/jet/Jet4Writer.h"
#include "text/Encoding.h"

namespace vt::db::engines {

namespace {

using jet::ColumnDef;
using jet::ColumnType;

constexpr std::size_t kProblemsKept = 10;

// The declared type's name and arguments: "DECIMAL(18,4)" → "DECIMAL", {"18", "4"}.
std::string TypeName(const std::string& declared, std::vector<std::string>& args) {
  std::string upper = text::AsciiUpper(text::Trim(declared));
  const auto open = upper.find('(');
  if (open != std::string::npos) {
    const auto close = upper.find(')', open);
    args = text::Split(upper.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1), ',');
    for (auto& a : args) a = text::Trim(a);
    upper = text::Trim(upper.substr(0, open));
  }
  if (const auto blank = upper.find(" IDENTITY"); blank != std::string::npos) upper = upper.substr(0, blank);
  return upper;
}

// The Jet 4 column for an embedded Access column; raises DbError for a type Jet 4 does not have.
ColumnDef JetColumn(const sql::CatalogColumn& c) {
  ColumnDef d;
  d.name = c.name;
  std::vector<std::string> args;
  const std::string name = TypeName(c.declaredType, args);
  switch (c.kind) {
    case FieldKind::AutoInc:
      d.type = ColumnType::kLong;
      d.autoNumber = true;
      break;
    case FieldKind::Integer:
      d.type = ColumnType::kLong;
      break;
    case FieldKind::Smallint:
      d.type = name == "BYTE" || name == "TINYINT" || name == "INTEGER1" ? ColumnType::kByte : ColumnType::kInteger;
      break;
    case FieldKind::Largeint:  // Jet 4 has no 64-bit integer; a decimal of 19 digits holds every value exactly
      d.type = ColumnType::kNumeric;
      d.precision = 19;
      d.scale = 0;
      break;
    case FieldKind::Float:
      d.type = name == "SINGLE" || name == "REAL" || name == "FLOAT4" || name == "IEEESINGLE" ? ColumnType::kFloat
                                                                                            : ColumnType::kDouble;
      break;
    case FieldKind::BCD:
      if (name == "DECIMAL" || name == "NUMERIC" || name == "DEC") {
        d.type = ColumnType::kNumeric;
        d.precision = args.size() > 0 ? std::stoi(args[0]) : 18;
        d.scale = args.size() > 1 ? std::stoi(args[1]) : 0;
      } else {
        d.type = ColumnType::kMoney;
      }
      break;
    case FieldKind::DateTime:
      d.type = ColumnType::kDateTime;
      break;
    case FieldKind::Boolean:
      d.type = ColumnType::kBoolean;
      break;
    case FieldKind::String:
    case FieldKind::WideString:
      if (name == "GUID" || name == "UNIQUEIDENTIFIER") {
        d.type = ColumnType::kGuid;
      } else {
        d.type = ColumnType::kText;
        d.size = c.size > 0 ? c.size : 255;
      }
      break;
    case FieldKind::Memo:
      d.type = ColumnType::kMemo;
      break;
    case FieldKind::Blob:
      d.type = ColumnType::kOle;
      break;
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
      d.type = ColumnType::kBinary;
      d.size = c.size > 0 ? c.size : 510;
      break;
  }
  return d;
}

// The column's place among the table's columns, -1 when it has none.
int Position(const std::vector<sql::CatalogColumn>& columns, const std::string& name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (text::EqualsNoCase(columns[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The design's indexes as the writer takes them, and an index of its own for each foreign key whose columns
// no index covers (Jet keeps one for every relationship). What cannot be carried is noted.
void CarryIndexes(const TableDesign& design, const std::vector<sql::CatalogColumn>& columns, jet::TableDef& def,
                  std::vector<std::string>& notCarried) {
  auto positions = [&](const std::vector<std::string>& names, std::vector<int>& out) {
    out.clear();
    for (const auto& n : names) {
      const int p = Position(columns, n);
      if (p < 0) return false;
      out.push_back(p);
    }
    return !out.empty() && out.size() <= 10;
  };
  for (const IndexDesign& ix : design.indexes) {
    jet::IndexDef d;
    d.name = ix.name;
    d.descending = ix.descending;
    d.unique = ix.unique || ix.primary;
    d.primary = ix.primary;
    if (!positions(ix.columns, d.columns)) {
      notCarried.push_back("索引“" + ix.name + "”没有写入: Jet 4 的索引只能有 1 到 10 列");
      continue;
    }
    def.indexes.push_back(std::move(d));
  }
  for (const ForeignKeyDesign& fk : design.foreignKeys) {
    jet::IndexDef d;
    if (!positions(fk.columns, d.columns)) continue;  // the relationship itself is refused later and reported
    const bool covered = std::any_of(def.indexes.begin(), def.indexes.end(), [&](const jet::IndexDef& ix) {
      return ix.columns == d.columns && std::find(ix.descending.begin(), ix.descending.end(), true) == ix.descending.end();
    });
    if (covered) continue;
    d.name = fk.name;
    d.relationshipOnly = true;
    def.indexes.push_back(std::move(d));
  }
}

struct Source {
  std::string name;
  std::vector<sql::CatalogColumn> columns;
};

// The tables and their declared columns, read from the embedded catalog.
std::vector<Source> ReadCatalog(const std::string& embedded) {
  SqliteDb db(embedded, false);
  if (SqliteCatalog::EngineOf(db) != "access") throw DbError("“" + embedded + "”不是内嵌的Access数据库");
  SqliteCatalog catalog(db, false);
  catalog.Refresh();
  std::vector<Source> out;
  for (const auto& name : catalog.TableNames()) {
    const sql::CatalogTable* t = catalog.FindTable(name);
    if (!t || t->view || t->system) continue;
    out.push_back({t->name, t->columns});
  }
  return out;
}

}  // namespace

std::vector<Jet4TableResult> ExportToJet4(const std::string& embedded, const std::string& target, double created) {
  const std::vector<Source> sources = ReadCatalog(embedded);
  Connection con(std::make_shared<EngineSettings>());
  con.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConnectionString::QuoteValue(embedded));
  con.SetCommandTimeout(0);
  con.Open();

  jet::Jet4Writer writer(target, created);
  std::vector<Jet4TableResult> results;
  // Relationships go in once every table is written: by the result of their referring table.
  std::vector<std::pair<std::size_t, jet::RelationshipDef>> relationships;
  for (const Source& s : sources) {
    Jet4TableResult r;
    r.table = s.name;
    jet::TableDef def;
    def.name = s.name;
    try {
      for (const auto& c : s.columns) def.columns.push_back(JetColumn(c));
    } catch (const DbError& e) {
      r.failure = e.what();
      results.push_back(r);
      continue;
    }
    TableDesign design;
    try {
      design = con.session().Design(s.name);
    } catch (const DbError& e) {
      r.notCarried.push_back(std::string("索引和关系没有写入: ") + e.what());
    }
    CarryIndexes(design, s.columns, def, r.notCarried);
    for (const ForeignKeyDesign& fk : design.foreignKeys) {
      jet::RelationshipDef rel;
      rel.name = fk.name;
      rel.table = s.name;
      rel.columns = fk.columns;
      rel.refTable = fk.refTable;
      rel.refColumns = fk.refColumns;
      rel.cascadeUpdate = fk.cascadeUpdate;
      rel.cascadeDelete = fk.cascadeDelete;
      relationships.emplace_back(results.size(), std::move(rel));
    }
    try {
      writer.BeginTable(def);
    } catch (const std::invalid_argument& e) {
      r.failure = e.what();
      results.push_back(r);
      continue;
    }

    Query q(con);
    q.SetSql("select * from [" + s.name + "]");
    q.Open();
    // The query's fields by the catalog's column order.
    std::vector<Field*> fields;
    for (const auto& c : s.columns) fields.push_back(&q.FieldByName(c.name));
    std::vector<Variant> row(fields.size());
    std::int64_t refused = 0;
    for (; !q.Eof(); q.Next()) {
      ++r.rowsRead;
      for (std::size_t i = 0; i < fields.size(); ++i) row[i] = fields[i]->Value();
      try {
        writer.AddRow(row);
        ++r.rowsWritten;
      } catch (const jet::ValueError& e) {
        if (++refused <= static_cast<std::int64_t>(kProblemsKept))
          r.problems.push_back("第 " + std::to_string(r.rowsRead) + " 行没有写入: " + e.what());
      }
    }
    q.Close();
    if (refused > static_cast<std::int64_t>(kProblemsKept))
      r.problems.push_back("另有 " + std::to_string(refused - static_cast<std::int64_t>(kProblemsKept)) +
                           " 行没有写入");
    for (auto& left : writer.EndTable()) r.notCarried.push_back(std::move(left));
    results.push_back(r);
  }
  for (const auto& [at, rel] : relationships) {
    if (!results[at].failure.empty()) continue;
    try {
      writer.AddRelationship(rel);
    } catch (const std::invalid_argument& e) {
      results[at].notCarried.push_back("关系“" + rel.name + "”没有写入: " + e.what());
    }
  }
  writer.Finish();
  return results;
}

void CreateEmptyJet4(const std::string& target, double created) {
  jet::Jet4Writer writer(target, created);
  writer.Finish();
}

std::vector<std::string> Jet4UserTables(const std::string& path) { return MdbFile::Open(path, "")->Tables(); }

}  // namespace vt::db::engines
