#include "db/engines/Jet4Export.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Error.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "db/engines/MdbFile.h"
#include "db/engines/SqliteCatalog.h"
#include "db/engines/SqliteDb.h"
#include "db/engines/jet/Jet4Writer.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Dialect.h"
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

// The rows a work database holds itself, into the writer's open table; counted and refused rows noted.
void CopyRows(Connection& con, const Source& s, jet::Jet4Writer& writer, Jet4TableResult& r) {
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
    r.problems.push_back("另有 " + std::to_string(refused - static_cast<std::int64_t>(kProblemsKept)) + " 行没有写入");
}

std::string PathKey(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

// What a build keeps: the writer, and the table whose rows are coming.
struct Jet4Build::State {
  std::string work;
  std::unique_ptr<jet::Jet4Writer> writer;
  bool open = true;     // rows are taken until Finish or the build's end
  std::string broken;   // the file could not be written: why
  std::vector<Jet4TableResult> results;  // the tables whose rows came, in their order
  // Of each such table: its columns and the names of its indexes when its rows began.
  std::map<std::string, std::vector<sql::CatalogColumn>> columns;
  std::map<std::string, std::vector<std::string>> indexesAtStart;
  std::string current;         // the table open in the writer, or whose start failed
  std::string currentFailure;  // why the current table cannot take rows
  std::int64_t lastIdentity = 0;

  Jet4TableResult* Result(const std::string& table) {
    for (auto& r : results)
      if (r.table == table) return &r;
    return nullptr;
  }

  void EndCurrent() {
    if (current.empty()) return;
    if (currentFailure.empty()) {
      auto left = writer->EndTable();
      auto& notCarried = Result(current)->notCarried;
      notCarried.insert(notCarried.end(), left.begin(), left.end());
    }
    current.clear();
    currentFailure.clear();
  }

  // The table's rows come now: its columns and the indexes it has so far go to the writer. Raises DbError
  // when the table cannot take rows.
  void Start(const std::string& table, Session& session) {
    if (!broken.empty()) throw DbError("Jet 4 文件无法写入: " + broken);
    if (!open) throw DbError("Jet 4 文件已经写完, 不能再添加行");
    if (!current.empty() && text::EqualsNoCase(current, table)) {
      if (!currentFailure.empty()) throw DbError(currentFailure);
      return;
    }
    EndCurrent();
    for (const auto& r : results)
      if (text::EqualsNoCase(r.table, table))
        throw DbError("数据表“" + r.table + "”的行已经写入 Jet 4 文件, 不能再添加");
    SqliteDb db(work, false);
    SqliteCatalog catalog(db, false);
    catalog.Refresh();
    const sql::CatalogTable* t = catalog.FindTable(table);
    if (!t || t->view || t->system) throw DbError("不能向 '" + table + "' 添加行");
    current = t->name;
    results.push_back({});
    Jet4TableResult& r = results.back();
    r.table = t->name;
    columns[t->name] = t->columns;
    jet::TableDef def;
    def.name = t->name;
    try {
      for (const auto& c : t->columns) def.columns.push_back(JetColumn(c));
      TableDesign design;
      try {
        design = session.Design(t->name);
      } catch (const DbError& e) {
        r.notCarried.push_back(std::string("索引和关系没有写入: ") + e.what());
      }
      CarryIndexes(design, t->columns, def, r.notCarried);
      for (const auto& ix : def.indexes) indexesAtStart[t->name].push_back(ix.name);
      writer->BeginTable(def);
    } catch (const std::exception& e) {
      r.failure = e.what();
      currentFailure = "没有写入 Jet 4 文件: " + r.failure;
      throw DbError(currentFailure);
    }
    lastIdentity = 0;
  }
};

namespace {

// Appends into the build: each row's values made what the work database's columns would store (the
// engine's own conversions and refusals), the identity numbered, the defaults of columns not assigned.
class BuildAppender : public RowAppender {
 public:
  BuildAppender(std::shared_ptr<Jet4Build::State> state, Session& session, std::string table,
                std::vector<ColumnInfo> columns, std::vector<bool> assigned)
      : state_(std::move(state)),
        session_(session),
        table_(std::move(table)),
        columns_(std::move(columns)),
        assigned_(std::move(assigned)) {}

  void Insert(std::vector<Variant>& row) override {
    Begin();
    Add(row, false);
    for (std::size_t j = 0; j < targets_.size(); ++j) {
      const Target& t = targets_[j];
      if (t.index != kNone && (t.assigned || t.column->identity)) row[t.index] = values_[j];
    }
  }

  void ReadBack(std::vector<Variant>& row) override {
    for (const Target& t : targets_)
      if (t.index != kNone && !t.assigned && !t.column->identity) row[t.index] = t.fallback;
  }

  std::vector<RefusedRow> InsertRows(std::span<std::vector<Variant>> rows) override {
    Begin();
    std::vector<RefusedRow> refused;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      try {
        Add(rows[i], true);
      } catch (const DbError& e) {
        refused.push_back({i, e.what()});
      }
    }
    return refused;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  struct Target {
    const sql::CatalogColumn* column;
    std::size_t index;  // in the result's columns; kNone when the result has no such column
    bool assigned;
    Variant fallback;  // not assigned: the column's default as stored, or NULL
  };

  Variant Stored(const Variant& value, const sql::CatalogColumn& c) {
    return sql::FromStorage(sql::StorageOf(value, c.kind, c.size, sql::AccessDialect(), c.name, scratch_), c.kind, c.size);
  }

  // The table's rows begin (or go on) in the build; the columns are matched the first time.
  void Begin() {
    state_->Start(table_, session_);
    if (!targets_.empty()) return;
    const auto& columns = state_->columns[state_->current];
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const bool known = std::any_of(columns.begin(), columns.end(),
                                     [&](const sql::CatalogColumn& c) { return text::EqualsNoCase(c.name, columns_[i].name); });
      if (assigned_[i] && !known) throw DbError("列名 '" + columns_[i].name + "' 无效");
    }
    for (const auto& c : columns) {
      Target t{&c, kNone, false, Variant()};
      for (std::size_t i = 0; i < columns_.size(); ++i)
        if (text::EqualsNoCase(columns_[i].name, c.name)) {
          t.index = i;
          t.assigned = assigned_[i];
        }
      if (!t.assigned && !c.identity && !c.defaultText.empty()) {
        try {
          auto cursor = session_.Open("SELECT " + c.defaultText);
          std::vector<Variant> value;
          if (cursor->Next(value) && !value.empty()) t.fallback = Stored(value[0], c);
        } catch (const std::exception&) {
          // A default that cannot be worked out here leaves the column empty.
        }
      }
      targets_.push_back(std::move(t));
    }
    values_.resize(targets_.size());
  }

  // One row into the file; raises DbError (nothing written) when it is refused. With take, values already
  // as the column stores them are moved out of row.
  void Add(std::vector<Variant>& row, bool take) {
    std::int64_t identity = state_->lastIdentity;
    try {
      for (std::size_t j = 0; j < targets_.size(); ++j) {
        const Target& t = targets_[j];
        const sql::CatalogColumn& c = *t.column;
        if (!t.assigned) {
          values_[j] = t.fallback;
        } else if (const Variant& v = sql::StorageOf(row[t.index], c.kind, c.size, sql::AccessDialect(), c.name, scratch_);
                   take && &v == &row[t.index]) {
          values_[j] = std::move(row[t.index]);
        } else {
          values_[j] = sql::FromStorage(&v == &scratch_ ? std::move(scratch_) : v, c.kind, c.size);
        }
        if (c.identity) {
          if (values_[j].IsNull())
            values_[j] = Variant(++identity);
          else
            identity = std::max(identity, values_[j].AsInt());
        } else if (!c.nullable && values_[j].IsNull()) {
          throw DbError("列“" + c.name + "”不能为空");
        }
      }
      state_->writer->AddRow(values_);
    } catch (const jet::ValueError& e) {
      throw DbError(e.what());
    } catch (const ConversionError& e) {
      throw DbError(e.what());
    } catch (const DbError&) {
      throw;
    } catch (const std::exception& e) {
      // The file itself cannot be written: nothing more goes into it.
      state_->broken = e.what();
      throw DbError("Jet 4 文件无法写入: " + state_->broken);
    }
    state_->lastIdentity = identity;
  }

  std::shared_ptr<Jet4Build::State> state_;
  Session& session_;
  std::string table_;
  std::vector<ColumnInfo> columns_;
  std::vector<bool> assigned_;
  std::vector<Target> targets_;
  std::vector<Variant> values_;
  Variant scratch_;
};

// The work database's session with its appends going into the build; everything else as it is.
class BuildSession : public Session {
 public:
  BuildSession(std::unique_ptr<Session> inner, std::shared_ptr<Jet4Build::State> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}
  std::int64_t Execute(const std::string& sql) override { return inner_->Execute(sql); }
  std::unique_ptr<Cursor> Open(const std::string& sql) override { return inner_->Open(sql); }
  std::vector<std::string> Tables() override { return inner_->Tables(); }
  std::vector<std::string> Columns(const std::string& table) override { return inner_->Columns(table); }
  void SetCommandTimeout(int seconds) override { inner_->SetCommandTimeout(seconds); }
  void BeginTransaction() override { inner_->BeginTransaction(); }
  void CommitTransaction() override { inner_->CommitTransaction(); }
  void RollbackTransaction() override { inner_->RollbackTransaction(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  std::unique_ptr<RowAppender> PrepareAppend(const std::string& table, const std::vector<ColumnInfo>& columns,
                                             const std::vector<bool>& assigned) override {
    return std::make_unique<BuildAppender>(state_, *inner_, table, columns, assigned);
  }
  TableDesign Design(const std::string& table) override { return inner_->Design(table); }
  std::vector<SavedQuery> SavedQueries() override { return inner_->SavedQueries(); }
  void ClaimRun(RunClaim claim) override { inner_->ClaimRun(claim); }
  void ReleaseRun() override { inner_->ReleaseRun(); }
  void UpdateRow(const std::string& table, const std::vector<std::pair<std::string, Variant>>& locator,
                 const std::vector<std::pair<std::string, Variant>>& values) override {
    inner_->UpdateRow(table, locator, values);
  }
  std::vector<ComplexRow> ComplexValues(const std::string& table, const std::string& column) override {
    return inner_->ComplexValues(table, column);
  }

 private:
  std::unique_ptr<Session> inner_;
  std::shared_ptr<Jet4Build::State> state_;
};

// The builds running, by their work database.
std::mutex& BuildsMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::weak_ptr<Jet4Build::State>>& Builds() {
  static std::map<std::string, std::weak_ptr<Jet4Build::State>> builds;
  return builds;
}

}  // namespace

Jet4Build::Jet4Build(const std::string& work, const std::string& target, double created)
    : state_(std::make_shared<State>()) {
  state_->work = work;
  state_->writer = std::make_unique<jet::Jet4Writer>(target, created);
  std::lock_guard<std::mutex> lock(BuildsMutex());
  Builds()[PathKey(work)] = state_;
}

Jet4Build::~Jet4Build() {
  state_->open = false;
  std::lock_guard<std::mutex> lock(BuildsMutex());
  Builds().erase(PathKey(state_->work));
}

std::vector<Jet4TableResult> Jet4Build::Finish() {
  State& st = *state_;
  if (!st.broken.empty()) throw DbError("Jet 4 文件无法写入: " + st.broken);
  if (!st.open) throw std::logic_error("Jet4Build: already finished");
  st.EndCurrent();
  st.open = false;
  const std::vector<Source> sources = ReadCatalog(st.work);
  Connection con(std::make_shared<EngineSettings>());
  con.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConnectionString::QuoteValue(st.work));
  con.SetCommandTimeout(0);
  con.Open();

  jet::Jet4Writer& writer = *st.writer;
  std::vector<Jet4TableResult> results;
  // Relationships go in once every table is written: by the result of their referring table.
  std::vector<std::pair<std::size_t, jet::RelationshipDef>> relationships;
  for (const Source& s : sources) {
    Jet4TableResult* streamed = st.Result(s.name);
    Jet4TableResult r = streamed ? *streamed : Jet4TableResult{};
    r.table = s.name;
    if (!r.failure.empty()) {
      results.push_back(r);
      continue;
    }
    // The columns the file has: those of the table when its rows began.
    const std::vector<sql::CatalogColumn>& columns = streamed ? st.columns[s.name] : s.columns;
    jet::TableDef def;
    def.name = s.name;
    try {
      for (const auto& c : columns) def.columns.push_back(JetColumn(c));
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
    // What the table's start said already is not said again.
    std::vector<std::string> notes;
    CarryIndexes(design, columns, def, notes);
    for (auto& note : notes)
      if (std::find(r.notCarried.begin(), r.notCarried.end(), note) == r.notCarried.end()) r.notCarried.push_back(note);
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
    if (streamed) {
      // Rows put into the work database itself (by SQL) cannot follow those already in the file.
      Query count(con);
      count.SetSql("select count(*) from [" + s.name + "]");
      count.Open();
      if (const std::int64_t held = count.FieldAt(0).AsInteger(); held > 0)
        r.notCarried.push_back("工作数据库中的 " + std::to_string(held) + " 行没有写入: 数据表的行已经写入 Jet 4 文件");
      count.Close();
      // The indexes made after the rows.
      std::vector<jet::IndexDef> later;
      const auto& had = st.indexesAtStart[s.name];
      for (auto& ix : def.indexes)
        if (ix.relationshipOnly || std::find(had.begin(), had.end(), ix.name) == had.end()) later.push_back(std::move(ix));
      try {
        for (auto& left : writer.AddIndexes(s.name, later)) r.notCarried.push_back(std::move(left));
      } catch (const std::invalid_argument& e) {
        r.notCarried.push_back(std::string("索引没有写入: ") + e.what());
      }
      results.push_back(r);
      continue;
    }
    try {
      writer.BeginTable(def);
    } catch (const std::invalid_argument& e) {
      r.failure = e.what();
      results.push_back(r);
      continue;
    }
    CopyRows(con, s, writer, r);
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

std::unique_ptr<Session> WithJet4Build(const std::string& path, std::unique_ptr<Session> session) {
  std::shared_ptr<Jet4Build::State> state;
  {
    std::lock_guard<std::mutex> lock(BuildsMutex());
    auto found = Builds().find(PathKey(path));
    if (found != Builds().end()) state = found->second.lock();
  }
  if (!state) return session;
  return std::make_unique<BuildSession>(std::move(session), std::move(state));
}

void CreateEmptyJet4(const std::string& target, double created) {
  jet::Jet4Writer writer(target, created);
  writer.Finish();
}

std::vector<std::string> Jet4UserTables(const std::string& path) { return MdbFile::Open(path, "")->Tables(); }

}  // namespace vt::db::engines
