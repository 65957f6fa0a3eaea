#include "db/engines/AccessFile.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "db/EngineSettings.h"
#include "db/Error.h"
#include "db/engines/MdbFile.h"
#include "db/engines/SqliteCursor.h"
#include "db/engines/SqliteDb.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Compiler.h"
#include "db/sql/Dialect.h"
#include "db/sql/Generator.h"
#include "db/sql/NativeFunctions.h"
#include "db/sql/SqliteValues.h"
#include "text/Encoding.h"

namespace vt::db::engines {
namespace {

// A column of the file (or of a saved query's result) as the front end's catalog holds it.
sql::CatalogColumn CatalogColumnOf(const ColumnInfo& c) {
  sql::CatalogColumn cc;
  cc.name = c.name;
  cc.declaredType = FieldKindName(c.kind);
  cc.kind = c.kind;
  cc.size = c.size;
  cc.precision = c.precision;
  cc.scale = c.scale;
  cc.complex = c.complex;
  cc.nullable = c.nullable;
  return cc;
}

// ---- SQLite virtual tables over one table of the file each ----

struct MdbModuleData {
  std::shared_ptr<MdbFile> file;
  std::vector<std::string> tables;  // argument of CREATE VIRTUAL TABLE → table name
};

struct MdbVtab : sqlite3_vtab {
  std::shared_ptr<MdbFile> file;
  std::string table;
  std::vector<ColumnInfo> columns;
};

struct MdbVtabCursor : sqlite3_vtab_cursor {
  std::unique_ptr<MdbTableReader> reader;
  bool eof = true;
  sqlite3_int64 row = 0;
};

int Fail(sqlite3_vtab* vtab, const char* message) {
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = sqlite3_mprintf("%s", message);
  return SQLITE_ERROR;
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  auto* data = static_cast<MdbModuleData*>(aux);
  try {
    std::size_t index = argc > 3 ? std::stoul(argv[3]) : data->tables.size();
    if (index >= data->tables.size()) throw DbError("没有这个表");
    auto vtab = std::make_unique<MdbVtab>();
    vtab->file = data->file;
    vtab->table = data->tables[index];
    auto columns = data->file->Columns(vtab->table);
    if (!columns) throw DbError("找不到表“" + vtab->table + "”");
    vtab->columns = *columns;
    std::string ddl = "CREATE TABLE x(";
    for (std::size_t i = 0; i < vtab->columns.size(); ++i) {
      const auto& c = vtab->columns[i];
      ddl += (i ? ", " : "") + sql::Generator::QuoteName(c.name) + " " + sql::StorageTypeOf(c.kind, c.size);
      if (sql::ValueTypeOf(c.kind) == sql::ValueType::Text) ddl += " COLLATE NOCASE";
    }
    ddl += ")";
    int rc = sqlite3_declare_vtab(db, ddl.c_str());
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db));
    *out = vtab.release();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    *err = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  // Every plan is a scan of the table in the file's order; SQLite applies the conditions.
  info->estimatedCost = 1e6;
  info->estimatedRows = 1000000;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
  delete static_cast<MdbVtab*>(vtab);
  return SQLITE_OK;
}

int OpenCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  auto* t = static_cast<MdbVtab*>(vtab);
  try {
    auto cursor = std::make_unique<MdbVtabCursor>();
    cursor->reader = t->file->Read(t->table);
    if (!cursor->reader) throw DbError("找不到表“" + t->table + "”");
    *out = cursor.release();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(vtab, e.what());
  }
}

int CloseCursor(sqlite3_vtab_cursor* cursor) {
  delete static_cast<MdbVtabCursor*>(cursor);
  return SQLITE_OK;
}

int Step(sqlite3_vtab_cursor* base) {
  auto* c = static_cast<MdbVtabCursor*>(base);
  try {
    c->eof = !c->reader->Advance();
    ++c->row;
    return SQLITE_OK;
  } catch (const std::exception& e) {
    c->eof = true;
    return Fail(base->pVtab, e.what());
  }
}

int Filter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
  auto* c = static_cast<MdbVtabCursor*>(base);
  c->reader->Rewind();
  c->row = 0;
  return Step(base);
}

int Eof(sqlite3_vtab_cursor* base) { return static_cast<MdbVtabCursor*>(base)->eof ? 1 : 0; }

int Column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int i) {
  auto* c = static_cast<MdbVtabCursor*>(base);
  auto* t = static_cast<MdbVtab*>(base->pVtab);
  try {
    const auto& col = t->columns.at(static_cast<std::size_t>(i));
    sql::ResultValue(ctx, sql::ToStorage(c->reader->Value(static_cast<std::size_t>(i)), col.kind, col.size,
                                         sql::AccessDialect(), col.name));
    return SQLITE_OK;
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
    return SQLITE_ERROR;
  }
}

int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<MdbVtabCursor*>(base)->row;
  return SQLITE_OK;
}

const sqlite3_module kModule = [] {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = Connect;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = OpenCursor;
  m.xClose = CloseCursor;
  m.xFilter = Filter;
  m.xNext = Step;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  return m;  // no xUpdate: SQLite itself refuses to change these tables
}();

// ---- the catalog the Access front end types statements against ----

class MdbCatalog : public sql::Catalog {
 public:
  MdbCatalog(SqliteDb& db, MdbModuleData& data) : db_(db), data_(data) {}

  const sql::CatalogTable* FindTable(std::string_view name) override {
    std::string key = text::AsciiUpper(std::string(name));
    if (auto it = tables_.find(key); it != tables_.end()) return it->second.get();
    auto columns = data_.file->Columns(std::string(name));
    if (!columns) return FindQuery(name, key);
    std::string real;
    for (const auto& t : data_.file->Tables())
      if (text::EqualsNoCase(t, name)) real = t;
    auto table = std::make_unique<sql::CatalogTable>();
    table->name = real;
    std::string vname = "mdb$" + std::to_string(data_.tables.size());
    data_.tables.push_back(real);
    db_.Exec("CREATE VIRTUAL TABLE temp." + sql::Generator::QuoteName(vname) + " USING vt_mdb(" +
             std::to_string(data_.tables.size() - 1) + ")");
    table->source = "temp." + sql::Generator::QuoteName(vname);
    table->hasRowid = true;
    for (const auto& c : *columns) {
      sql::CatalogColumn cc = CatalogColumnOf(c);
      cc.identity = c.kind == FieldKind::AutoInc;
      table->columns.push_back(cc);
    }
    return (tables_[key] = std::move(table)).get();
  }

 private:
  // A saved select or union query read like a table, as Jet reads one: a temporary view of its SQL.
  const sql::CatalogTable* FindQuery(std::string_view name, const std::string& key) {
    if (!queries_) queries_ = data_.file->SavedQueries();
    const SavedQuery* q = nullptr;
    for (const auto& s : *queries_)
      if ((s.kind == SavedQuery::Kind::Select || s.kind == SavedQuery::Kind::Union) && text::EqualsNoCase(s.name, name))
        q = &s;
    // A query that reaches itself through others is no table.
    if (q == nullptr || !resolving_.insert(key).second) return nullptr;
    struct Done {
      std::set<std::string>& set;
      std::string key;
      ~Done() { set.erase(key); }
    } done{resolving_, key};
    sql::Compiler compiler(sql::AccessDialect(), *this);
    auto statements = compiler.Parse(q->sql);
    if (statements.size() != 1 || statements[0].kind != sql::Statement::Kind::Select)
      throw DbError("查询“" + q->name + "”不是一个 SELECT 语句");
    sql::CompiledSelect c = compiler.CompileSelect(*statements[0].select);
    sql::Generator gen(sql::AccessDialect(), *this);
    const std::string body = gen.SelectSql(*statements[0].select, false);
    auto table = std::make_unique<sql::CatalogTable>();
    table->name = q->name;
    table->view = true;
    table->definition = q->sql;
    table->hasRowid = false;
    const std::string vname = "mdbq$" + std::to_string(tables_.size());
    db_.Exec("CREATE TEMP VIEW " + sql::Generator::QuoteName(vname) + " AS " + body);
    table->source = "temp." + sql::Generator::QuoteName(vname);
    for (const auto& col : c.columns) table->columns.push_back(CatalogColumnOf(col));
    return (tables_[key] = std::move(table)).get();
  }

  SqliteDb& db_;
  MdbModuleData& data_;
  std::map<std::string, std::unique_ptr<sql::CatalogTable>> tables_;
  std::optional<std::vector<SavedQuery>> queries_;
  std::set<std::string> resolving_;
};

// ---- session and cursor ----

// What the cursors share with their session: the SQLite connection holding the virtual tables.
struct MdbDb {
  sql::NativeContext native;
  MdbModuleData module;
  SqliteDb db{":memory:", true};
};

class MdbSession : public Session {
 public:
  MdbSession(std::shared_ptr<MdbFile> file, const platform::Clock* clock)
      : shared_(std::make_shared<MdbDb>()),
        catalog_(shared_->db, shared_->module),
        compiler_(sql::AccessDialect(), catalog_) {
    shared_->module.file = std::move(file);
    shared_->native = sql::NativeContext{&sql::AccessDialect(), clock};
    sqlite3* h = shared_->db.handle();
    sql::RegisterNativeFunctions(h, &shared_->native);
    if (sqlite3_create_module_v2(h, "vt_mdb", &kModule, &shared_->module, nullptr) != SQLITE_OK)
      throw DbError(sqlite3_errmsg(h));
  }

  std::int64_t Execute(const std::string& sqlText) override {
    auto statements = compiler_.Parse(sqlText);
    for (auto& s : statements)
      if (s.kind != sql::Statement::Kind::Select) throw DbError(kAccessReadOnlyMessage);
    for (auto& s : statements) compiler_.CompileSelect(*s.select);
    return -1;
  }

  std::unique_ptr<Cursor> Open(const std::string& sqlText) override {
    auto statements = compiler_.Parse(sqlText);
    for (auto& s : statements)
      if (s.kind != sql::Statement::Kind::Select) throw DbError(kAccessReadOnlyMessage);
    if (statements.empty()) throw DbError("语句不返回记录集");
    sql::CompiledSelect c = compiler_.CompileSelect(*statements.back().select);
    // The cursor keeps the whole shared state alive, not just the connection.
    std::shared_ptr<SqliteDb> db(shared_, &shared_->db);
    return std::make_unique<SqliteCursor>(std::move(db), std::move(c), timeout_);
  }

  std::vector<std::string> Tables() override { return shared_->module.file->Tables(); }

  std::vector<SavedQuery> SavedQueries() override { return shared_->module.file->SavedQueries(); }

  std::vector<ComplexRow> ComplexValues(const std::string& table, const std::string& column) override {
    return shared_->module.file->ComplexValues(table, column);
  }

  std::vector<std::string> Columns(const std::string& table) override {
    std::vector<std::string> out;
    if (auto cols = shared_->module.file->Columns(table))
      for (const auto& c : *cols) out.push_back(c.name);
    return out;
  }

  TableDesign Design(const std::string& table) override {
    if (auto d = shared_->module.file->Design(table)) return *d;
    throw DbError("表 '" + table + "' 不存在");
  }

  void SetCommandTimeout(int seconds) override { timeout_ = seconds; }

  // Nothing here can change, so there is nothing a transaction could hold together.
  void BeginTransaction() override { throw DbError(std::string(kAccessReadOnlyMessage) + ",不能开始事务"); }
  void CommitTransaction() override { throw DbError(kNoTransaction); }
  void RollbackTransaction() override { throw DbError(kNoTransaction); }
  bool InTransaction() const override { return false; }
  // A run may read the file whatever else runs: no program changes it here.
  void ClaimRun(RunClaim claim) override {
    if (claim == RunClaim::Exclusive) throw DbError(kAccessReadOnlyMessage);
  }
  void ReleaseRun() override {}
  std::unique_ptr<RowAppender> PrepareAppend(const std::string&, const std::vector<ColumnInfo>&,
                                             const std::vector<bool>&) override {
    throw DbError(kAccessReadOnlyMessage);
  }
  void UpdateRow(const std::string&, const std::vector<std::pair<std::string, Variant>>&,
                 const std::vector<std::pair<std::string, Variant>>&) override {
    throw DbError(kAccessReadOnlyMessage);
  }

 private:
  std::shared_ptr<MdbDb> shared_;
  MdbCatalog catalog_;
  sql::Compiler compiler_;
  int timeout_ = 0;
};

// ---- the dispatcher ----

class AccessFileProvider : public Provider {
 public:
  explicit AccessFileProvider(std::shared_ptr<Provider> embedded) : embedded_(std::move(embedded)) {}

  std::unique_ptr<Session> Connect(const ConnectionString& cs, const ProviderContext& ctx) override {
    std::string path = text::Trim(cs.GetOr("Data Source", ""));
    if (!path.empty() && ::access(path.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM))
      throw DbError("没有权限读取文件“" + path + "”");
    switch (SniffDatabaseFile(path)) {
      case FileFormat::Jet3:
      case FileFormat::Jet4:
      case FileFormat::Ace:
        return std::make_unique<MdbSession>(MdbFile::Open(path, cs.GetOr("Jet OLEDB:Database Password", "")),
                                            ctx.clock);
      case FileFormat::Unknown:
        throw DbError("无法打开文件“" + path + "”: 它不是Access数据库文件");
      case FileFormat::Sqlite:
      case FileFormat::Missing:
        break;
    }
    if (!embedded_) throw DbError("无法打开文件“" + path + "”: 嵌入式Access引擎不可用");
    return embedded_->Connect(cs, ctx);
  }

 private:
  std::shared_ptr<Provider> embedded_;
};

}  // namespace

void RegisterAccessProvider() {
  std::shared_ptr<Provider> embedded;
  try {
    embedded = MakeProvider("Microsoft.Jet.OLEDB.4.0", EngineSettings());
  } catch (const DbError&) {
    // No embedded engine: real Access files still open.
  }
  auto factory = [embedded](const EngineSettings&) { return std::make_unique<AccessFileProvider>(embedded); };
  RegisterProvider("Microsoft.Jet.OLEDB.4.0", "embedded", factory);
  // The name Windows gives the provider of .accdb files.
  RegisterProvider("Microsoft.ACE.OLEDB.12.0", "embedded", factory);
}

}  // namespace vt::db::engines
