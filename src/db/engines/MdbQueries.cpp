// Saved queries of an Access file, rebuilt from MSysQueries. The file keeps no query text: each query is a
// set of rows, one per part (its type, flags, each table, column, join, condition, grouping and order), from
// which Access itself writes the SQL view of the query.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/Error.h"
#include "db/engines/MdbFile.h"
#include "text/Encoding.h"

namespace vt::db::engines {

namespace {

// MSysQueries.Attribute: what a row describes.
enum Attribute : int {
  kType = 1,       // Flag: the kind of query
  kParameter = 2,  // Name1: the parameter, Flag: its data type
  kFlags = 3,      // Flag: the select flags below; Name1: the TOP value
  kTable = 5,      // Name1: table or query, Name2: alias; a union's parts in Expression
  kColumn = 6,     // Expression, Name1: alias
  kJoin = 7,       // Name1, Name2: the joined tables (by alias), Flag: inner 1, left 2, right 3, Expression: ON
  kWhere = 8,
  kGroupBy = 9,
  kHaving = 10,
  kOrderBy = 11,   // Name1 "D": descending
};

constexpr std::int64_t kAllFields = 1, kDistinct = 2, kDistinctRow = 8, kTop = 16, kPercent = 32;
// A union without it keeps duplicate rows (UNION ALL).
constexpr std::int64_t kUnionDistinct = 2;

struct QueryRow {
  int attribute = 0;
  std::int64_t flag = 0;
  std::string name1, name2, expression;
};

std::string Bracket(const std::string& name) { return "[" + name + "]"; }

const char* ParameterType(std::int64_t type) {
  switch (type) {
    case 1: return "Bit";
    case 2: return "Byte";
    case 3: return "Short";
    case 4: return "Long";
    case 5: return "Currency";
    case 6: return "IEEESingle";
    case 7: return "IEEEDouble";
    case 8: return "DateTime";
    case 9: return "Binary";
    case 11: return "LongBinary";
    case 12: return "LongText";
    case 15: return "Guid";
    default: return "Text";
  }
}

SavedQuery::Kind KindOf(std::int64_t type) {
  switch (type) {
    case 1: return SavedQuery::Kind::Select;
    case 2: return SavedQuery::Kind::MakeTable;
    case 3: return SavedQuery::Kind::Append;
    case 4: return SavedQuery::Kind::Update;
    case 5: return SavedQuery::Kind::Delete;
    case 6: return SavedQuery::Kind::Crosstab;
    case 9: return SavedQuery::Kind::Union;
    default: return SavedQuery::Kind::Other;
  }
}

// Whether an expression names a control of a form or report ([Forms]![Orders]![OrderID]): Access asks the
// user for such a value when no form is open, as for a parameter.
bool NamesControl(const std::string& e) {
  char quote = 0;
  bool bracket = false;
  for (char c : e) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '!') {
      return true;
    }
  }
  return false;
}

// The FROM clause: tables joined as their join rows say, written as Access writes them, each join
// wrapping the ones before it in parentheses. The tables a join row links form one chain, begun at the
// first of them and grown along the links (both sides of a link are named by alias); a table not joined
// to the others stands apart after a comma. Empty with `problem` set when a link names no table.
std::string FromClause(const std::vector<QueryRow>& rows, std::string& problem) {
  struct Table {
    std::string text, key;
  };
  std::vector<Table> tables;
  for (const auto& r : rows) {
    if (r.attribute != kTable) continue;
    if (!r.expression.empty()) {
      problem = "查询引用了其他数据库中的表";
      return {};
    }
    tables.push_back({Bracket(r.name1) + (r.name2.empty() ? "" : " AS " + Bracket(r.name2)), r.name2.empty() ? r.name1 : r.name2});
  }
  auto find = [&](const std::string& key) {
    for (std::size_t t = 0; t < tables.size(); ++t)
      if (text::EqualsNoCase(tables[t].key, key)) return t;
    return tables.size();
  };
  struct Link {
    std::size_t left, right;
    std::int64_t type;  // inner 1, left 2, right 3
    std::string on;
  };
  std::vector<Link> links;
  for (const auto& r : rows) {
    if (r.attribute != kJoin) continue;
    const std::size_t left = find(r.name1), right = find(r.name2);
    if (left == tables.size() || right == tables.size() || left == right || r.flag < 1 || r.flag > 3) {
      problem = "查询的联接无法重建";
      return {};
    }
    links.push_back({left, right, r.flag, r.expression});
  }
  std::vector<bool> placed(tables.size(), false), used(links.size(), false);
  std::string out;
  for (std::size_t root = 0; root < tables.size(); ++root) {
    if (placed[root]) continue;
    placed[root] = true;
    std::string chain = tables[root].text;
    std::vector<std::size_t> order = {root};
    for (std::size_t at = 0; at < order.size(); ++at) {
      for (std::size_t l = 0; l < links.size(); ++l) {
        if (used[l]) continue;
        const Link& link = links[l];
        const bool fromLeft = link.left == order[at] && !placed[link.right];
        const bool fromRight = link.right == order[at] && !placed[link.left];
        if (!fromLeft && !fromRight) continue;
        const std::size_t next = fromLeft ? link.right : link.left;
        // Seen from the other side, a left join is a right join.
        const std::int64_t type = fromLeft ? link.type : link.type == 2 ? 3 : link.type == 3 ? 2 : 1;
        std::string on = link.on;
        used[l] = true;
        placed[next] = true;
        // Further links between the new table and those already in the chain hold too.
        for (std::size_t m = 0; m < links.size(); ++m) {
          if (used[m]) continue;
          const Link& other = links[m];
          if ((other.left == next && placed[other.right]) || (other.right == next && placed[other.left])) {
            on = "(" + on + ") AND (" + other.on + ")";
            used[m] = true;
          }
        }
        if (order.size() >= 2) chain = "(" + chain + ")";
        chain += std::string(type == 1 ? " INNER JOIN " : type == 2 ? " LEFT JOIN " : " RIGHT JOIN ") +
                 tables[next].text + " ON " + on;
        order.push_back(next);
      }
    }
    out += (out.empty() ? "" : ", ") + chain;
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n;");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n;");
  return s.substr(b, e - b + 1);
}

std::string OrderClause(const std::vector<QueryRow>& rows) {
  std::string out;
  for (const auto& r : rows)
    if (r.attribute == kOrderBy) out += (out.empty() ? " ORDER BY " : ", ") + r.expression + (r.name1 == "D" ? " DESC" : "");
  return out;
}

// The kind MSysObjects.Flags gives a query (Access 2007 and later keep no type row for it in MSysQueries),
// as the type row's number.
std::int64_t TypeOfObjectFlags(std::int64_t flags) {
  switch (flags & 0xF0) {
    case 0x00: return 1;  // select
    case 0x10: return 6;  // crosstab
    case 0x20: return 5;  // delete
    case 0x30: return 4;  // update
    case 0x40: return 3;  // append
    case 0x50: return 2;  // make-table
    case 0x80: return 9;  // union
    default: return 0;    // data definition, pass-through
  }
}

void Rebuild(const std::vector<QueryRow>& rows, std::int64_t objectFlags, SavedQuery& q) {
  std::int64_t type = TypeOfObjectFlags(objectFlags), flags = 0;
  std::string top;
  for (const auto& r : rows) {
    if (r.attribute == kType) type = r.flag;
    if (r.attribute == kFlags) {
      flags = r.flag;
      top = r.name1;
    }
  }
  q.kind = KindOf(type);
  if (q.kind == SavedQuery::Kind::Union) {
    std::string sql;
    for (const auto& r : rows)
      if (r.attribute == kTable)
        sql += (sql.empty() ? "" : (flags & kUnionDistinct) ? " UNION " : " UNION ALL ") + Trimmed(r.expression);
    q.sql = sql + OrderClause(rows);
    return;
  }
  if (q.kind != SavedQuery::Kind::Select) {
    q.problem = std::string(SavedQueryKindName(q.kind)) + "的语句没有重建";
    return;
  }
  std::string parameters;
  bool control = false;
  for (const auto& r : rows) {
    if (r.attribute == kParameter)
      parameters += (parameters.empty() ? "PARAMETERS " : ", ") + Bracket(r.name1) + " " + ParameterType(r.flag);
    control = control || NamesControl(r.expression);
  }
  if (!parameters.empty() || control) q.kind = SavedQuery::Kind::Parameter;

  std::string columns = (flags & kAllFields) ? "*" : "";
  for (const auto& r : rows)
    if (r.attribute == kColumn)
      columns += (columns.empty() ? "" : ", ") + r.expression + (r.name1.empty() ? "" : " AS " + Bracket(r.name1));
  std::string sql = parameters.empty() ? "SELECT " : parameters + ";\r\nSELECT ";
  if (flags & kDistinct) sql += "DISTINCT ";
  if (flags & kDistinctRow) sql += "DISTINCTROW ";
  if (flags & kTop) sql += "TOP " + top + ((flags & kPercent) ? " PERCENT " : " ");
  sql += columns;
  const std::string from = FromClause(rows, q.problem);
  if (!q.problem.empty()) return;
  if (!from.empty()) sql += " FROM " + from;
  std::string where, groupBy, having;
  for (const auto& r : rows) {
    if (r.attribute == kWhere) where = r.expression;
    if (r.attribute == kHaving) having = r.expression;
    if (r.attribute == kGroupBy) groupBy += (groupBy.empty() ? "" : ", ") + r.expression;
  }
  if (!where.empty()) sql += " WHERE " + where;
  if (!groupBy.empty()) sql += " GROUP BY " + groupBy;
  if (!having.empty()) sql += " HAVING " + having;
  q.sql = sql + OrderClause(rows);
}

}  // namespace

std::vector<SavedQuery> MdbFile::SavedQueries() const {
  std::vector<SavedQuery> out;
  if (queries_.empty()) return out;
  std::map<std::int64_t, std::vector<QueryRow>> rows;
  if (queriesPage_ != 0) {
    auto reader = ReadAt(queriesPage_, "MSysQueries");
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < reader->Columns().size(); ++i) at[reader->Columns()[i].name] = i;
    for (const char* need : {"ObjectId", "Attribute", "Flag", "Name1", "Name2", "Expression"})
      if (!at.count(need)) throw DbError("Access 数据库文件“" + path_ + "”的系统表 MSysQueries 已损坏");
    while (reader->Advance()) {
      QueryRow r;
      r.attribute = static_cast<int>(reader->Value(at["Attribute"]).AsInt());
      const Variant flag = reader->Value(at["Flag"]);
      r.flag = flag.IsNull() ? 0 : flag.AsInt();
      auto text = [&](const char* column) {
        const Variant v = reader->Value(at[column]);
        return v.IsNull() ? std::string() : v.AsText();
      };
      r.name1 = text("Name1");
      r.name2 = text("Name2");
      r.expression = text("Expression");
      rows[reader->Value(at["ObjectId"]).AsInt()].push_back(std::move(r));
    }
  }
  for (const auto& entry : queries_) {
    SavedQuery q;
    q.name = entry.name;
    auto it = rows.find(entry.id);
    if (it == rows.end()) {
      q.kind = SavedQuery::Kind::Other;
      q.problem = "文件中没有这个查询的定义";
    } else {
      Rebuild(it->second, entry.flags, q);
    }
    out.push_back(std::move(q));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SavedQuery& a, const SavedQuery& b) { return text::AsciiLower(a.name) < text::AsciiLower(b.name); });
  return out;
}

}  // namespace vt::db::engines
