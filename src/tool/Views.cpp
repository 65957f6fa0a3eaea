#include "tool/Views.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "db/sql/Translate.h"
#include "framework/Veltrane.h"
#include "text/Encoding.h"

namespace vt::tool {

using framework::TVeltrane;

namespace {

// Why a query of this kind is no view.
std::string NotAView(db::SavedQuery::Kind kind) {
  using K = db::SavedQuery::Kind;
  switch (kind) {
    case K::Crosstab: return "交叉表查询的列由数据决定 (TRANSFORM … PIVOT), 不能建立为视图";
    case K::Parameter: return "参数查询 (含参数或窗体控件的值) 在运行时才有参数值, 不能建立为视图";
    case K::MakeTable:
    case K::Append:
    case K::Update:
    case K::Delete: return "操作查询改变数据, 不能建立为视图";
    case K::Select:
    case K::Union: break;
    case K::Other: return "数据定义查询或传递查询不能建立为视图";
  }
  return {};
}

// The columns of a table or query of `source`, with their kinds.
std::vector<db::ColumnInfo> ColumnsOf(db::Connection& source, const std::string& table) {
  db::Query q(source);
  q.SetSql("select * from " + TVeltrane::BracketName(table) + " where 1=0");
  q.Open();
  std::vector<db::ColumnInfo> out;
  for (std::size_t i = 0; i < q.FieldCount(); ++i) out.push_back(q.FieldAt(i).Info());
  return out;
}

// The primary key and the unique indexes over required columns of a table of `source`.
std::vector<std::vector<std::string>> KeysOf(db::Connection& source, const std::string& table) {
  const db::TableDesign design = source.session().Design(table);
  std::set<std::string> required;
  for (const auto& c : design.columns)
    if (!c.nullable) required.insert(text::AsciiLower(c.name));
  std::vector<std::vector<std::string>> out;
  for (const auto& ix : design.indexes) {
    bool all = ix.primary || ix.unique;
    for (const auto& c : ix.columns) all = all && (ix.primary || required.count(text::AsciiLower(c)));
    if (all) out.push_back(ix.columns);
  }
  return out;
}

struct Pending {
  QueryReport* report;
  std::string sql;
  std::vector<std::string> needs;  // other queries of the source it reads
};

}  // namespace

std::vector<std::string> ViewNames(db::Connection& source) {
  std::vector<std::string> out;
  try {
    for (const auto& q : source.SavedQueries()) out.push_back(q.name);
  } catch (const std::exception&) {
    // Then no source table is left out, and the view step reports what it could not read.
  }
  return out;
}

std::string QueryText(const QueryReport& q) {
  const std::string what = (q.kind.empty() ? "查询" : q.kind) + (q.name.empty() ? "" : " " + q.name);
  if (q.created) return what + ": 已建立为视图" + (q.reason.empty() ? "" : "; " + q.reason);
  return what + ": 没有建立: " + q.reason;
}

std::vector<QueryReport> CarryViews(int direction, db::Connection& access, db::Connection& sqlServer,
                                    const std::function<void()>& afterEach) {
  db::Connection& source = direction == 1 ? access : sqlServer;
  db::Connection& target = direction == 1 ? sqlServer : access;
  const auto from = direction == 1 ? db::sql::DialectId::Access : db::sql::DialectId::SqlServer;
  const auto to = direction == 1 ? db::sql::DialectId::SqlServer : db::sql::DialectId::Access;
  std::vector<QueryReport> out;
  std::vector<db::SavedQuery> queries;
  try {
    queries = source.SavedQueries();
  } catch (const std::exception& e) {
    out.push_back({"", "", false, std::string("读不出源数据库的查询: ") + e.what()});
    return out;
  }
  out.reserve(queries.size());
  std::vector<Pending> pending;
  db::sql::TranslateOptions options;
  options.columnsOf = [&source](const std::string& table) { return ColumnsOf(source, table); };
  options.keysOf = [&source](const std::string& table) { return KeysOf(source, table); };
  for (const auto& q : queries) {
    out.push_back({q.name, db::SavedQueryKindName(q.kind), false, {}});
    QueryReport& r = out.back();
    if (q.kind != db::SavedQuery::Kind::Select && q.kind != db::SavedQuery::Kind::Union) {
      r.reason = NotAView(q.kind);
      continue;
    }
    if (q.sql.empty()) {
      r.reason = q.problem;
      continue;
    }
    db::sql::Translation t = db::sql::TranslateSelect(q.sql, from, to, options);
    if (!t.problem.empty()) {
      r.reason = t.problem;
      continue;
    }
    for (const auto& n : t.notes) r.reason += (r.reason.empty() ? "" : "; ") + n;
    pending.push_back({&r, t.sql, {}});
    for (const auto& s : t.sources)
      for (const auto& other : queries)
        if (text::EqualsNoCase(s, other.name)) pending.back().needs.push_back(other.name);
  }
  // A query is created after the queries it reads; one whose query was not created is not either.
  std::set<std::string> done, made;
  auto finished = [&](const std::string& n) { return done.count(text::AsciiLower(n)) != 0; };
  for (const auto& r : out) {
    bool isPending = false;
    for (const auto& p : pending) isPending = isPending || p.report == &r;
    if (!isPending) done.insert(text::AsciiLower(r.name));
  }
  bool progress = true;
  while (progress) {
    progress = false;
    for (auto& p : pending) {
      if (finished(p.report->name)) continue;
      bool ready = true;
      std::string missing;
      for (const auto& n : p.needs) {
        if (!finished(n)) ready = false;
        else if (!made.count(text::AsciiLower(n)) && missing.empty()) missing = n;
      }
      if (!ready) continue;
      progress = true;
      done.insert(text::AsciiLower(p.report->name));
      if (!missing.empty()) {
        p.report->reason = "它读取的查询 " + missing + " 没有建立";
        continue;
      }
      try {
        target.Execute("CREATE VIEW " + TVeltrane::BracketName(p.report->name) + " AS " + p.sql);
        p.report->created = true;
        made.insert(text::AsciiLower(p.report->name));
      } catch (const std::exception& e) {
        p.report->reason = std::string("目标数据库不接受: ") + e.what();
      }
      if (afterEach) afterEach();
    }
  }
  for (auto& p : pending)
    if (!finished(p.report->name)) p.report->reason = "查询之间循环引用";
  return out;
}

}  // namespace vt::tool
