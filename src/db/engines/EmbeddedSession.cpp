#include "db/engines/EmbeddedSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "db/Error.h"
#include "db/engines/SqliteCursor.h"
#include "db/sql/Collation.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Generator.h"
#include "db/sql/Lexer.h"
#include "db/sql/SqliteValues.h"
#include "db/sql/TypePass.h"
#include "text/Encoding.h"

namespace vt::db::engines {

using sql::CatalogColumn;
using sql::CatalogTable;
using sql::Generator;

EmbeddedDb::EmbeddedDb(const std::string& path, bool create, const sql::Dialect& dialect,
                       const platform::Clock* clock)
    : native{&dialect, clock}, db(path, create) {}

namespace {

void Configure(SqliteDb& db) {
  // WAL with synchronous=NORMAL: every commit is in the log before the call returns, so a crash of the
  // program loses nothing posted; only a power cut may lose the last commits. No fsync per row keeps
  // posting row by row fast.
  db.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16000;"
          " PRAGMA foreign_keys = ON; PRAGMA wal_autocheckpoint = 10000;");
}

}  // namespace

std::shared_ptr<EmbeddedDb> OpenEmbeddedDb(const std::string& path, const sql::Dialect& dialect,
                                           const platform::Clock* clock, const char* engine) {
  auto db = std::make_shared<EmbeddedDb>(path, false, dialect, clock);
  std::string found;
  try {
    found = SqliteCatalog::EngineOf(db->db);
  } catch (const DbError&) {
    found.clear();
  }
  if (found != engine) {
    throw DbError("文件 '" + path + "' 不是可识别的" + (std::string(engine) == "access" ? "Access" : "SQL Server") +
                  "数据库");
  }
  Configure(db->db);
  sql::RegisterNativeFunctions(db->db.handle(), &db->native);
  return db;
}

void CreateEmbeddedDbFile(const std::string& path, const char* engine) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) throw DbError("文件 '" + path + "' 已存在");
  // The file is made readable by its owner only before anything is written to it; SQLite gives its side
  // files the same permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw DbError("文件 '" + path + "' 已存在");
    if (errno == EACCES || errno == EPERM || errno == EROFS) throw DbError("没有权限在此处建立文件 '" + path + "'");
    throw DbError("无法建立文件 '" + path + "': " + std::strerror(errno));
  }
  ::close(fd);
  try {
    SqliteDb db(path, true);
    Configure(db);
    db.Exec("BEGIN");
    SqliteCatalog::Initialise(db, engine);
    db.Exec("COMMIT");
  } catch (...) {
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-wal", ec);
    std::filesystem::remove(path + "-shm", ec);
    throw;
  }
}

// Arms the time-out and brings the catalog up to date for one call.
struct EmbeddedSession::Guard {
  explicit Guard(EmbeddedSession& s) : db(s.db_) {
    db.Arm(s.timeout_);
    // Inside a transaction this session holds the write lock, so only its own statements change the
    // catalog, and they invalidate it.
    if (!db.InTransaction() || s.catalog_.Version() < 0) s.catalog_.Refresh();
  }
  ~Guard() { db.Disarm(); }
  SqliteDb& db;
};

namespace {

// Marks the columns a table constraint names (a primary key makes them keyed and not null); returns the
// first name that is no column, or nullptr.
const std::string* MarkConstraintColumns(std::vector<CatalogColumn>& cols, const sql::TableConstraint& tc) {
  for (const std::string& col : tc.columns) {
    bool found = false;
    for (CatalogColumn& c : cols) {
      if (!sql::SameName(c.name, col)) continue;
      found = true;
      if (tc.kind == sql::TableConstraint::Kind::PrimaryKey) {
        c.primaryKey = true;
        c.nullable = false;
      }
    }
    if (!found) return &col;
  }
  return nullptr;
}

bool IsTextKind(FieldKind k) { return sql::ValueTypeOf(k) == sql::ValueType::Text; }

// Catalog bodies of foreign keys: columns, referenced table, referenced columns, cascades ("D", "U"),
// separated by \x1e; names within a list by \x1f. Indexes: "U" or "I", columns, one "A"/"D" per column.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "\x1f") + n;
  return out;
}

std::string ForeignKeyBody(const sql::TableConstraint& fk, const std::string& refTable) {
  return JoinNames(fk.columns) + "\x1e" + refTable + "\x1e" + JoinNames(fk.refColumns) + "\x1e" +
         (fk.cascadeDelete ? "D" : "") + (fk.cascadeUpdate ? "U" : "");
}

ForeignKeyDesign ParseForeignKey(const std::string& name, const std::string& body) {
  std::vector<std::string> parts = text::Split(body, '\x1e');
  parts.resize(4);
  ForeignKeyDesign f;
  f.name = name;
  f.columns = text::Split(parts[0], '\x1f');
  f.refTable = parts[1];
  f.refColumns = text::Split(parts[2], '\x1f');
  f.cascadeDelete = parts[3].find('D') != std::string::npos;
  f.cascadeUpdate = parts[3].find('U') != std::string::npos;
  return f;
}

IndexDesign ParseIndex(const std::string& name, const std::string& body) {
  std::vector<std::string> parts = text::Split(body, '\x1e');
  parts.resize(3);
  IndexDesign ix;
  ix.name = name;
  ix.unique = parts[0] == "U";
  ix.columns = text::Split(parts[1], '\x1f');
  for (std::size_t i = 0; i < ix.columns.size(); ++i) ix.descending.push_back(i < parts[2].size() && parts[2][i] == 'D');
  return ix;
}

// The catalog's spelling of each named column; throws naming the first that is none.
std::vector<std::string> TableColumns(const CatalogTable& t, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const CatalogColumn* c = t.Find(n);
    if (c == nullptr) throw DbError("列名 '" + n + "' 不是表 '" + t.name + "' 的列");
    out.push_back(c->name);
  }
  return out;
}

// The type a foreign key compares a column by. Jet's counter is a Long; on SQL Server an identity column
// has its declared type, and decimals their precision and scale; text and binary lengths may differ.
std::string KeyType(const CatalogColumn& c, bool access) {
  FieldKind kind = c.kind;
  if (kind == FieldKind::AutoInc) {
    const std::string t = text::AsciiLower(c.declaredType);
    kind = access || t.starts_with("int") ? FieldKind::Integer
           : t.starts_with("bigint")      ? FieldKind::Largeint
           : t.starts_with("smallint") || t.starts_with("tinyint") ? FieldKind::Smallint
                                          : FieldKind::BCD;
  }
  std::string out = FieldKindName(kind);
  // The size tells money from a decimal and a decimal's precision and scale (decimal and numeric are one type).
  if (kind == FieldKind::BCD && !access) out += "/" + std::to_string(c.size);
  return out;
}

// Values of one row as a message shows them.
std::string RowText(const std::vector<std::string>& cols, const std::vector<Variant>& vals) {
  std::string out;
  for (std::size_t i = 0; i < cols.size() && i < vals.size(); ++i) {
    out += (out.empty() ? "" : ", ") + cols[i] + " = " + (vals[i].IsNull() ? std::string("NULL") : vals[i].AsText());
  }
  return out;
}

}  // namespace

EmbeddedSession::EmbeddedSession(std::shared_ptr<EmbeddedDb> db, const sql::Dialect& dialect,
                                 std::function<void(const std::string&)> createDatabase)
    : shared_(std::move(db)),
      db_(shared_->db),
      dialect_(dialect),
      catalog_(db_, !dialect.IsAccess()),
      compiler_(dialect, catalog_),
      createDatabase_(std::move(createDatabase)) {
  UpgradeStorage();
  RepairCatalog();
}

namespace {

// The size of a decimal column that an older file kept as money (size 0), read from its declared type
// ("DECIMAL(18,6)"); 0 for any other column.
int DeclaredDecimalSize(const CatalogColumn& c, const sql::Dialect& dialect) {
  if (c.kind != FieldKind::BCD || c.size != 0) return 0;
  sql::TypeName type;
  const std::string& decl = c.declaredType;
  const std::size_t open = decl.find('(');
  type.name = text::AsciiUpper(text::Trim(decl.substr(0, open)));
  if (open != std::string::npos) {
    std::string args = decl.substr(open + 1, decl.find(')', open) - open - 1);
    for (std::size_t comma; (comma = args.find(',')) != std::string::npos; args.erase(0, comma + 1))
      type.args.push_back(text::Trim(args.substr(0, comma)));
    type.args.push_back(text::Trim(args));
  }
  try {
    const sql::ResolvedType r = sql::ResolveColumnType(type, dialect);
    return r.kind == FieldKind::BCD && sql::IsDecimalSize(r.size) ? r.size : 0;
  } catch (const DbError&) {
    return 0;
  }
}

}  // namespace

// Files written before money was kept exact hold it as a double (format 1), and before decimals were kept
// exact they held decimals as money (format 2): once, in one transaction, their money columns are rebuilt as
// ten-thousandths, their decimal columns as decimal text at the declared scale, and their views made again
// from their text. A decimal keeps what the old file held (four places at most), even past its precision.
void EmbeddedSession::UpgradeStorage() {
  const std::int64_t format = db_.Scalar("SELECT value FROM vt$meta WHERE key = 'format'").AsInt();
  if (format >= 3) return;
  if (db_.readOnly()) {
    throw DbError("数据库文件 '" + db_.path() +
                  "' 是旧的格式 (货币或小数没有精确保存), 只读时不能升级: 请在可以写入的地方打开它一次");
  }
  db_.Begin();
  try {
    // Another process may have upgraded the file while this one waited for the lock.
    if (db_.Scalar("SELECT value FROM vt$meta WHERE key = 'format'").AsInt() >= 3) {
      db_.Commit();
      return;
    }
    catalog_.Refresh();
    for (const std::string& name : catalog_.TableNames()) {
      const CatalogTable* t = catalog_.FindTable(name);
      if (t == nullptr || t->view || t->system) continue;
      std::vector<CatalogColumn> cols = t->columns;
      std::vector<std::string> convert(cols.size());
      bool changed = false;
      for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::string column = Generator::QuoteName(cols[i].name);
        if (const int size = DeclaredDecimalSize(cols[i], dialect_)) {
          convert[i] = "vt_decimal('r', " + (format < 2 ? column : "vt_decimal('m', " + column + ", NULL, 0)") +
                       ", NULL, " + std::to_string(size) + ")";
          cols[i].size = size;
        } else if (format < 2 && sql::ValueTypeOf(cols[i].kind) == sql::ValueType::Currency) {
          convert[i] = "CAST(round(" + column + " * 10000) AS INTEGER)";
        } else {
          continue;
        }
        changed = true;
      }
      if (!changed) continue;
      const std::int64_t id = catalog_.TableId(t->name);
      Rebuild(*t, id, cols, convert);
      for (const CatalogColumn& c : cols)
        db_.Run("UPDATE vt$columns SET size = ? WHERE table_id = ? AND name = ?",
                {Variant(c.size), Variant(id), Variant(c.name)});
    }
    catalog_.Refresh();
    std::vector<std::pair<std::string, std::string>> views;
    Stmt list(db_, "SELECT name, body FROM vt$objects WHERE xtype = 'V' ORDER BY id");
    while (sqlite3_step(list.get()) == SQLITE_ROW)
      views.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
    for (const auto& [name, text] : views) {
      std::vector<sql::Statement> statements = compiler_.Parse(text);
      if (statements.size() != 1 || !statements[0].select) continue;
      const sql::CompiledSelect compiled = compiler_.CompileSelect(*statements[0].select);
      Generator gen(dialect_, catalog_);
      const std::string body = gen.SelectSql(*statements[0].select, false);
      // The view's columns take the types its select now has (a decimal where money was).
      const std::int64_t id = catalog_.TableId(name);
      for (std::size_t i = 0; i < compiled.columns.size(); ++i)
        db_.Run("UPDATE vt$columns SET kind = ?, size = ? WHERE table_id = ? AND ordinal = ?",
                {Variant(static_cast<int>(compiled.columns[i].kind)), Variant(compiled.columns[i].size), Variant(id),
                 Variant(static_cast<std::int64_t>(i))});
      db_.Exec("DROP VIEW IF EXISTS " + Generator::QuoteName(name) + "; CREATE VIEW " + Generator::QuoteName(name) +
               " AS " + body);
      catalog_.Refresh();
    }
    db_.Exec("UPDATE vt$meta SET value = 3 WHERE key = 'format'");
    db_.Commit();
  } catch (...) {
    db_.Rollback();
    catalog_.Invalidate();
    throw;
  }
  catalog_.Invalidate();
}

namespace {

// A column that only SQLite has (inCatalog false) or only the catalog has.
struct CatalogMismatch {
  std::string table, column;
  bool inCatalog;
};

std::vector<CatalogMismatch> CatalogMismatches(SqliteDb& db) {
  Stmt st(db,
          "SELECT o.name, p.name, 0 FROM vt$objects o JOIN pragma_table_info(o.name) p WHERE o.xtype = 'U'"
          " AND NOT EXISTS (SELECT 1 FROM vt$columns c WHERE c.table_id = o.id AND c.name = p.name)"
          " UNION ALL SELECT o.name, c.name, 1 FROM vt$objects o JOIN vt$columns c ON c.table_id = o.id"
          " WHERE o.xtype = 'U' AND NOT EXISTS (SELECT 1 FROM pragma_table_info(o.name) p WHERE p.name = c.name"
          " COLLATE NOCASE)");
  std::vector<CatalogMismatch> out;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)),
                   reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)), sqlite3_column_int(st.get(), 2) != 0});
  }
  if (rc != SQLITE_DONE) db.Fail(rc);
  return out;
}

}  // namespace

// Builds that altered a table outside a write transaction could lose a column when two processes added
// columns to one table at once: SQLite has it, the catalog does not. Rows are written through the catalog,
// so such a column holds nothing the user wrote; the table is rebuilt from its catalog without it, and the
// column can then be added again for real. A column only the catalog has cannot be made up: refused.
void EmbeddedSession::RepairCatalog() {
  if (CatalogMismatches(db_).empty()) return;
  const std::string file = "数据库文件 '" + db_.path() + "'";
  if (db_.readOnly()) {
    throw DbError(file + " 的目录与表不一致 (由旧版本同时修改表结构造成), 只读时不能修复: 请在可以写入的地方打开它一次");
  }
  WithWriteLock([&] {
    std::set<std::string> tables;
    for (const CatalogMismatch& m : CatalogMismatches(db_)) {
      if (m.inCatalog) {
        throw DbError(file + " 已损坏: 表 '" + m.table + "' 的列 '" + m.column + "' 在目录中有而表中没有, 无法自动修复");
      }
      tables.insert(m.table);
    }
    for (const std::string& name : tables) {
      const CatalogTable* t = catalog_.FindTable(name);
      if (t == nullptr) continue;
      Rebuild(*t, catalog_.TableId(t->name), t->columns, std::vector<std::string>(t->columns.size()));
    }
  });
  catalog_.Invalidate();
}

EmbeddedSession::~EmbeddedSession() {
  // Cursors may keep the file open after the session: an open transaction must not outlive it.
  if (db_.InTransaction()) {
    try {
      db_.Rollback();
    } catch (const DbError&) {
    }
  }
}

double EmbeddedSession::Now() const { return sql::ClockSerial(shared_->native.clock); }

std::int64_t EmbeddedSession::Execute(const std::string& sqlText) {
  std::vector<sql::Statement> statements = compiler_.Parse(sqlText);
  std::int64_t changed = -1;
  for (sql::Statement& s : statements) {
    Guard guard(*this);
    std::int64_t n = Run(s);
    if (n >= 0) changed = changed < 0 ? n : changed + n;
  }
  return changed;
}

namespace {

// Statements that change the SQLite schema and the catalog together.
bool ChangesCatalog(sql::Statement::Kind k) {
  using K = sql::Statement::Kind;
  return k == K::CreateTable || k == K::AlterTableAdd || k == K::DropTable || k == K::DropView ||
         k == K::CreateView || k == K::CreateRoutine || k == K::CreateIndex || k == K::AlterColumn ||
         k == K::AddDefault || k == K::DropConstraint;
}

}  // namespace

void EmbeddedSession::WithWriteLock(const std::function<void()>& change) {
  // The session's own transaction already holds the write lock, and its catalog is current.
  if (db_.InTransaction()) {
    change();
    return;
  }
  // Waits for another writer up to the command time-out (armed by the caller's Guard). The catalog read
  // before the lock may be stale: another process may have changed the same table meanwhile.
  db_.Exec("BEGIN IMMEDIATE");
  try {
    catalog_.Invalidate();
    catalog_.Refresh();
    change();
    db_.Exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_.handle())) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    catalog_.Invalidate();
    throw;
  }
}

std::int64_t EmbeddedSession::Run(sql::Statement& s) {
  if (ChangesCatalog(s.kind)) {
    WithWriteLock([&] { RunUnlocked(s); });
    return -1;
  }
  return RunUnlocked(s);
}

std::int64_t EmbeddedSession::RunUnlocked(sql::Statement& s) {
  using K = sql::Statement::Kind;
  switch (s.kind) {
    case K::Select: {
      // As a command that opens a result: the statement runs up to its first row.
      sql::CompiledSelect c = compiler_.CompileSelect(*s.select);
      Stmt st(db_, c.sql);
      int rc = sqlite3_step(st.get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.Fail(rc);
      return -1;
    }
    case K::Insert:
    case K::Update:
    case K::Delete: {
      std::string sqlText = compiler_.CompileWrite(s);
      return db_.Run(sqlText);
    }
    case K::CreateTable:
      CreateTable(s);
      return -1;
    case K::AlterTableAdd:
      AlterTableAdd(s);
      return -1;
    case K::DropTable:
      DropTable(s, false);
      return -1;
    case K::DropView:
      DropTable(s, true);
      return -1;
    case K::CreateView:
      CreateView(s);
      return -1;
    case K::CreateDatabase:
      if (!createDatabase_) throw DbError("此数据库不支持 CREATE DATABASE");
      createDatabase_(s.name);
      return -1;
    case K::CreateRoutine:
      CreateRoutine(s);
      return -1;
    case K::CreateIndex:
      CreateIndex(s);
      return -1;
    case K::AlterColumn:
      AlterColumn(s);
      return -1;
    case K::AddDefault:
      AddDefault(s);
      return -1;
    case K::DropConstraint:
      DropConstraint(s);
      return -1;
    case K::SetIdentityInsert: {
      sql::TypePass pass(dialect_, catalog_);
      compiler_.SetIdentityInsert(pass.RequireTable(s.name, s.namePos), s.on);
      return -1;
    }
  }
  return -1;
}

std::unique_ptr<Cursor> EmbeddedSession::Open(const std::string& sqlText) {
  std::vector<sql::Statement> statements = compiler_.Parse(sqlText);
  if (statements.size() != 1 || statements[0].kind != sql::Statement::Kind::Select) {
    // A batch may do its work first and end with the rows to return.
    for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
      Guard guard(*this);
      Run(statements[i]);
    }
    if (statements.back().kind != sql::Statement::Kind::Select) {
      Guard guard(*this);
      Run(statements.back());
      throw DbError("语句不返回记录集");
    }
  }
  Guard guard(*this);
  sql::CompiledSelect c = compiler_.CompileSelect(*statements.back().select);
  // The cursor keeps the whole shared state alive, not just the connection.
  std::shared_ptr<SqliteDb> db(shared_, &shared_->db);
  return std::make_unique<SqliteCursor>(std::move(db), std::move(c), timeout_);
}

std::vector<std::string> EmbeddedSession::Tables() {
  Guard guard(*this);
  return catalog_.TableNames();
}

std::vector<std::string> EmbeddedSession::Columns(const std::string& table) {
  Guard guard(*this);
  std::vector<std::string> out;
  const CatalogTable* t = catalog_.FindTable(table);
  if (t == nullptr) return out;
  for (const CatalogColumn& c : t->columns) out.push_back(c.name);
  return out;
}

// ---- transactions ----

void EmbeddedSession::BeginTransaction() {
  // Waiting for another writer's lock counts against the command time-out.
  db_.Arm(timeout_);
  try {
    db_.Begin();
  } catch (...) {
    db_.Disarm();
    throw;
  }
  db_.Disarm();
  try {
    // The write lock is held from here on: only this session can change the catalog until the end.
    catalog_.Refresh();
  } catch (...) {
    db_.Rollback();
    throw;
  }
}

void EmbeddedSession::CommitTransaction() { db_.Commit(); }

void EmbeddedSession::ClaimRun(RunClaim claim) {
  if (run_) throw DbError("此连接已为一次运行占用了数据库");
  run_ = std::make_unique<RunLock>(db_.path(), claim, db_.readOnly());
}

void EmbeddedSession::RollbackTransaction() {
  db_.Rollback();
  catalog_.Invalidate();  // data definition inside the transaction is undone too
}

// ---- rows ----

// One INSERT statement per appender (and one of several rows for InsertRows, made on first use). Assigned
// values are bound in place and given back as stored; the identity is the row id SQLite gave the row.
// Columns that defaults fill are read back only when asked for: RETURNING them would cost more than the
// insert itself.
class EmbeddedSession::Appender : public RowAppender {
 public:
  Appender(EmbeddedSession& session, std::string table, std::vector<ColumnInfo> columns, std::vector<bool> assigned)
      : shared_(session.shared_),
        session_(session),
        table_(std::move(table)),
        columns_(std::move(columns)),
        assigned_(std::move(assigned)) {
    Guard guard(session_);
    Build();
  }

  void Insert(std::vector<Variant>& row) override {
    Guard guard(session_);
    Refresh();
    InsertOne(row);
  }

  // Several rows per statement: one statement's own cost (the identity's sequence, the undo record that
  // lets a refused statement undo only itself) is paid once for them. A statement refused as a whole is
  // undone alone, and its rows go again one by one to find the ones refused.
  std::vector<RefusedRow> InsertRows(std::span<std::vector<Variant>> rows) override {
    Guard guard(session_);
    Refresh();
    std::vector<RefusedRow> refused;
    auto one = [&](std::size_t i) { InsertAlone(i, refused, [&] { InsertOne(rows[i]); }); };
    const std::size_t perStatement = RowsPerStatement();
    if (perStatement < 2 || rows.size() < perStatement) {
      for (std::size_t i = 0; i < rows.size(); ++i) one(i);
      return refused;
    }
    if (!many_.get()) BuildMany(perStatement);
    sqlite3_stmt* st = many_.get();
    const sql::Dialect& dialect = session_.dialect_;
    const std::size_t width = targets_.size();
    std::vector<std::size_t> chunk;
    chunk.reserve(perStatement);
    std::size_t i = 0;
    for (; i < rows.size() && rows.size() - i >= perStatement - chunk.size(); ++i) {
      // A value that cannot be stored refuses its row before anything is sent.
      const std::size_t slot = chunk.size();
      try {
        for (std::size_t k = 0; k < width; ++k) {
          const Target& t = targets_[k];
          Variant& scratch = manyScratch_[slot * width + k];
          const Variant& v = sql::StorageOf(rows[i][t.index], t.kind, t.size, dialect, t.name, scratch);
          sql::BindValue(st, static_cast<int>(slot * width + k + 1), v, false);
        }
      } catch (const std::exception& e) {
        refused.push_back({i, e.what()});
        continue;
      }
      chunk.push_back(i);
      if (chunk.size() < perStatement) continue;
      const int rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) {
        try {
          session_.db_.Fail(rc);
        } catch (const TransactionLost&) {
          throw;
        } catch (const std::exception&) {
          for (std::size_t j : chunk) one(j);
        }
      }
      chunk.clear();
    }
    // The rows too few to fill a statement, and those bound to one that never ran.
    for (std::size_t j : chunk) one(j);
    for (; i < rows.size(); ++i) one(i);
    rowid_ = sqlite3_last_insert_rowid(session_.db_.handle());
    std::sort(refused.begin(), refused.end(), [](const RefusedRow& a, const RefusedRow& b) { return a.index < b.index; });
    return refused;
  }

  void ReadBack(std::vector<Variant>& row) override {
    if (defaulted_.empty()) return;
    Guard guard(session_);
    if (version_ != session_.catalog_.Version()) return;  // the table changed since: nothing to say
    sqlite3_stmt* st = readBack_.get();
    sqlite3_bind_int64(st, 1, rowid_);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      for (std::size_t j = 0; j < defaulted_.size(); ++j)
        row[defaulted_[j].index] = sql::FromStorage(sql::ColumnValue(st, static_cast<int>(j)), defaulted_[j].kind,
                                                   defaulted_[j].size);
    }
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) session_.db_.Fail(rc);
  }

 private:
  struct Target {
    std::size_t index;  // in the result's columns
    FieldKind kind;
    int size;
    std::string name;
  };

  void Refresh() {
    // SET IDENTITY_INSERT changes which rows the table takes, so the checks are made again.
    if (version_ != session_.catalog_.Version() || identityInsert_ != session_.compiler_.IdentityInsertTable()) Build();
  }

  void InsertOne(std::vector<Variant>& row) {
    sqlite3_stmt* st = stmt_.get();
    const sql::Dialect& dialect = session_.dialect_;
    for (std::size_t k = 0; k < targets_.size(); ++k) {
      const Target& t = targets_[k];
      const Variant& v = sql::StorageOf(row[t.index], t.kind, t.size, dialect, t.name, scratch_[k]);
      converted_[k] = &v == &scratch_[k];
      sql::BindValue(st, static_cast<int>(k + 1), v, false);
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) session_.db_.Fail(rc);
    rowid_ = sqlite3_last_insert_rowid(session_.db_.handle());
    for (std::size_t k = 0; k < targets_.size(); ++k)
      if (converted_[k]) row[targets_[k].index] = sql::FromStorage(std::move(scratch_[k]), targets_[k].kind, targets_[k].size);
    for (std::size_t i : identity_) row[i] = Variant(std::int64_t{rowid_});
  }

  // Rows per multi-row statement: a few hundred values, where the gain levels off.
  std::size_t RowsPerStatement() const {
    if (values_.empty()) return 1;  // DEFAULT VALUES takes one row
    return std::clamp<std::size_t>(256 / std::max<std::size_t>(targets_.size(), 1), 1, 32);
  }

  void BuildMany(std::size_t rows) {
    std::string sqlText = insertHead_;
    for (std::size_t r = 0; r < rows; ++r) sqlText += (r ? ", " : "") + values_;
    many_ = Stmt(session_.db_, sqlText);
    manyScratch_.assign(rows * targets_.size(), Variant());
  }

  void Build() {
    sql::TypePass pass(session_.dialect_, session_.catalog_);
    const CatalogTable& t = pass.RequireTable(table_, {});
    if (t.view || t.system) throw DbError("不能向 '" + t.name + "' 添加行");
    std::vector<Target> targets, defaulted;
    std::vector<std::size_t> identity;
    std::vector<const CatalogColumn*> listed;
    std::string names, params, readBack;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const CatalogColumn* c = t.Find(columns_[i].name);
      if (!assigned_[i]) {
        if (c != nullptr && c->identity) {
          identity.push_back(i);
        } else if (c != nullptr && session_.compiler_.HasDefault(*c)) {
          readBack += (readBack.empty() ? "" : ", ") + Generator::QuoteName(c->name);
          defaulted.push_back({i, c->kind, 0, {}});
        }
        continue;
      }
      if (c == nullptr) throw DbError("列名 '" + columns_[i].name + "' 无效");
      targets.push_back({i, c->kind, c->size, c->name});
      listed.push_back(c);
      names += (names.empty() ? "" : ", ") + Generator::QuoteName(c->name);
      params += params.empty() ? "?" : ", ?";
    }
    session_.compiler_.CheckIdentityTargets(t, listed, true);
    for (const CatalogColumn& c : t.columns) {
      if (std::find(listed.begin(), listed.end(), &c) != listed.end() || !session_.compiler_.HasDefault(c)) continue;
      names += (names.empty() ? "" : ", ") + Generator::QuoteName(c.name);
      params += (params.empty() ? "" : ", ") + session_.compiler_.DefaultSql(c);
    }
    insertHead_ = "INSERT INTO " + t.source + (names.empty() ? "" : " (" + names + ") VALUES ");
    values_ = names.empty() ? std::string() : "(" + params + ")";
    stmt_ = Stmt(session_.db_, names.empty() ? insertHead_ + " DEFAULT VALUES" : insertHead_ + values_);
    many_ = Stmt();
    readBack_ = defaulted.empty() ? Stmt()
                                  : Stmt(session_.db_, "SELECT " + readBack + " FROM " + t.source + " WHERE " +
                                                           t.RowidName() + " = ?");
    targets_ = std::move(targets);
    defaulted_ = std::move(defaulted);
    identity_ = std::move(identity);
    scratch_.assign(targets_.size(), Variant());
    converted_.assign(targets_.size(), false);
    version_ = session_.catalog_.Version();
    identityInsert_ = session_.compiler_.IdentityInsertTable();
  }

  std::shared_ptr<EmbeddedDb> shared_;  // the statements are finalized while the connection is still open
  EmbeddedSession& session_;
  std::string table_;
  std::vector<ColumnInfo> columns_;
  std::vector<bool> assigned_;
  Stmt stmt_, readBack_;
  std::string insertHead_, values_;  // "INSERT INTO t (…) VALUES " and one row's "(?, …)"
  Stmt many_;                        // several rows' worth of values, made on first use
  std::vector<Variant> manyScratch_;
  int version_ = -1;
  std::string identityInsert_;  // the table with IDENTITY_INSERT ON when the checks were made
  std::vector<Target> targets_, defaulted_;
  std::vector<std::size_t> identity_;
  std::vector<Variant> scratch_;
  std::vector<bool> converted_;
  sqlite3_int64 rowid_ = 0;
};

std::unique_ptr<RowAppender> EmbeddedSession::PrepareAppend(const std::string& table,
                                                            const std::vector<ColumnInfo>& columns,
                                                            const std::vector<bool>& assigned) {
  return std::make_unique<Appender>(*this, table, columns, assigned);
}

void EmbeddedSession::UpdateRow(const std::string& table, const std::vector<std::pair<std::string, Variant>>& locator,
                                const std::vector<std::pair<std::string, Variant>>& values) {
  Guard guard(*this);
  sql::TypePass pass(dialect_, catalog_);
  const CatalogTable& t = pass.RequireTable(table, {});
  if (t.view || t.system) throw DbError("不能更改 '" + t.name + "' 的行");
  if (locator.size() != 1 || locator[0].first != "rowid") throw DbError("无法定位要更改的行");
  if (values.empty()) return;
  std::string sqlText = "UPDATE " + t.source + " SET ";
  std::vector<Variant> params;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const CatalogColumn* c = t.Find(values[i].first);
    if (c == nullptr) throw DbError("列名 '" + values[i].first + "' 无效");
    if (c->identity) throw DbError("无法更新标识列 '" + c->name + "'");
    sqlText += (i ? ", " : "") + Generator::QuoteName(c->name) + " = ?";
    params.push_back(sql::ToStorage(values[i].second, c->kind, c->size, dialect_, c->name));
  }
  sqlText += std::string(" WHERE ") + t.RowidName() + " = ?";
  params.push_back(locator[0].second);
  if (db_.Run(sqlText, params) == 0) throw DbError("要更改的行已不存在 (可能已被删除)");
}

// ---- data definition ----

std::string EmbeddedSession::AutoName(const char* prefix, const std::string& table, const std::string& column) {
  Variant n = db_.Scalar("SELECT IFNULL(MAX(id), 0) + 1 FROM vt$objects");
  char hex[17];
  std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(n.AsInt() * 2654435761ULL % 0xFFFFFFFFULL));
  return std::string(prefix) + "__" + table + "__" + (column.empty() ? "" : column + "__") + hex;
}

namespace {

// Jet names hold at most 64 characters.
void CheckJetNameLength(const std::string& name) {
  std::size_t chars = 0;
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
  if (chars > 64) throw DbError("'" + name + "' 不是有效的名称。请确认它不包含无效的字符或标点,且名称不太长。");
}

}  // namespace

void EmbeddedSession::CheckNewName(const std::string& name, const sql::SourcePos& pos, bool isTable) {
  if (name.empty()) throw DbError("名称不能为空 (" + sql::PlaceText(pos) + ")");
  if (IsReservedName(name)) throw DbError("名称 '" + name + "' 为引擎保留 (" + sql::PlaceText(pos) + ")");
  if (dialect_.IsAccess()) {
    CheckJetNameLength(name);
    if (isTable && catalog_.TableId(name) != 0) throw DbError("表 '" + name + "' 已存在。");
    return;
  }
  if (catalog_.ObjectId(name) != 0) throw DbError("数据库中已存在名为 '" + name + "' 的对象。");
}

CatalogColumn EmbeddedSession::BuildColumn(const sql::ColumnDef& def) {
  if (dialect_.IsAccess()) CheckJetNameLength(def.name);
  sql::ResolvedType rt = sql::ResolveColumnType(def.type, dialect_);
  CatalogColumn c;
  c.name = def.name;
  c.declaredType = sql::DeclaredTypeText(def.type) + (def.identity && !rt.identity ? " IDENTITY" : "");
  c.kind = rt.kind;
  c.size = rt.size;
  c.identity = rt.identity || def.identity;
  if (c.identity) {
    if (sql::ValueTypeOf(rt.kind) != sql::ValueType::Int && rt.kind != FieldKind::BCD) {
      throw DbError("标识列 '" + def.name + "' 必须是整数类型 (" + sql::PlaceText(def.pos) + ")");
    }
    if (def.identityStep != 1) {
      throw DbError("不支持的语法: 标识列 '" + def.name + "' 的增量必须是 1 (" + sql::PlaceText(def.pos) + ")");
    }
    c.kind = FieldKind::AutoInc;
    c.size = 0;
    if (def.defaultExpr) throw DbError("不能为标识列 '" + def.name + "' 指定默认值");
  }
  if (!def.collation.empty()) {
    if (!IsTextKind(c.kind))
      throw DbError("表达式类型 " + c.declaredType + " 对于 COLLATE 子句无效 (" + sql::PlaceText(def.pos) + ")");
    c.collation = def.collation;
  }
  c.primaryKey = def.primaryKey;
  c.nullable = !(def.notNull.value_or(false) || c.primaryKey || c.identity);
  if (def.defaultExpr) {
    c.defaultText = def.defaultText;
    c.defaultName = def.defaultName;
  }
  if (c.name.empty()) throw DbError("列名不能为空 (" + sql::PlaceText(def.pos) + ")");
  return c;
}

std::string EmbeddedSession::StoredCollation(const CatalogColumn& c) const {
  if (dialect_.IsAccess()) return "NOCASE";
  sql::Collation collation;  // the server's default
  if (!c.collation.empty()) sql::CollationOf(c.collation, collation);
  return sql::SqliteCollationName(collation);
}

std::string EmbeddedSession::TableDdl(const std::string& sqliteName, std::int64_t tableId,
                                      const std::vector<CatalogColumn>& cols) {
  const CatalogColumn* identity = nullptr;
  std::vector<std::string> key;
  for (const CatalogColumn& c : cols) {
    if (c.identity) identity = &c;
    if (c.primaryKey) key.push_back(c.name);
  }
  std::string s = "CREATE TABLE " + Generator::QuoteName(sqliteName) + " (";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const CatalogColumn& c = cols[i];
    s += i ? ", " : "";
    s += Generator::QuoteName(c.name);
    if (&c == identity) {
      // The identity column is the row id, so SQLite numbers rows and never reuses a number.
      s += " INTEGER PRIMARY KEY AUTOINCREMENT";
      continue;
    }
    s += std::string(" ") + sql::StorageTypeOf(c.kind, c.size);
    if (IsTextKind(c.kind)) s += " COLLATE " + StoredCollation(c);
    if (!c.nullable) s += " NOT NULL";
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string l;
    for (const std::string& n : names) l += (l.empty() ? "" : ", ") + Generator::QuoteName(n);
    return l;
  };
  bool keyIsIdentity = identity != nullptr && key.size() == 1 && identity->primaryKey;
  if (!key.empty() && !keyIsIdentity) s += std::string(identity ? ", UNIQUE (" : ", PRIMARY KEY (") + list(key) + ")";
  if (tableId != 0) {
    Stmt uq(db_, "SELECT body FROM vt$objects WHERE parent = ? AND xtype = 'UQ' ORDER BY id");
    sqlite3_bind_int64(uq.get(), 1, tableId);
    while (sqlite3_step(uq.get()) == SQLITE_ROW) {
      std::string body = reinterpret_cast<const char*>(sqlite3_column_text(uq.get(), 0));
      s += ", UNIQUE (" + list(text::Split(body, '\x1f')) + ")";
    }
    Stmt fk(db_, "SELECT body FROM vt$objects WHERE parent = ? AND xtype = 'F' ORDER BY id");
    sqlite3_bind_int64(fk.get(), 1, tableId);
    while (sqlite3_step(fk.get()) == SQLITE_ROW) {
      ForeignKeyDesign f = ParseForeignKey("", reinterpret_cast<const char*>(sqlite3_column_text(fk.get(), 0)));
      s += ", FOREIGN KEY (" + list(f.columns) + ") REFERENCES " + Generator::QuoteName(f.refTable) + " (" +
           list(f.refColumns) + ")";
      if (f.cascadeDelete) s += " ON DELETE CASCADE";
      if (f.cascadeUpdate) s += " ON UPDATE CASCADE";
    }
  }
  return s + ") STRICT";
}

void EmbeddedSession::CreateTable(sql::Statement& s) {
  CheckNewName(s.name, s.namePos, true);
  std::vector<CatalogColumn> cols;
  std::set<std::string> seen;
  int identities = 0;
  for (const sql::ColumnDef& def : s.columnDefs) {
    cols.push_back(BuildColumn(def));
    if (!seen.insert(text::AsciiLower(def.name)).second) {
      throw DbError("各表中的列名必须唯一。在表 '" + s.name + "' 中多次指定了列名 '" + def.name + "'。");
    }
    if (cols.back().identity) ++identities;
  }
  if (identities > 1) throw DbError("为表 '" + s.name + "' 指定了多个标识列。每个表只允许有一个标识列。");
  // Table constraints.
  UniqueList uniques;
  std::string keyName;
  int keys = 0;
  for (const sql::ColumnDef& def : s.columnDefs) {
    if (def.primaryKey) {
      ++keys;
      keyName = def.keyName;
    }
    if (def.unique) uniques.push_back({def.keyName, {def.name}});
  }
  for (const sql::TableConstraint& tc : s.constraints) {
    if (const std::string* col = MarkConstraintColumns(cols, tc))
      throw DbError("约束中的列名 '" + *col + "' 不是表 '" + s.name + "' 的列 (" + sql::PlaceText(tc.pos) + ")");
    if (tc.kind == sql::TableConstraint::Kind::ForeignKey) {
      throw DbError("不支持的语法: CREATE TABLE 中的 FOREIGN KEY (请在表建成后用 ALTER TABLE … ADD CONSTRAINT … FOREIGN KEY)");
    }
    if (tc.kind == sql::TableConstraint::Kind::PrimaryKey) {
      ++keys;
      keyName = tc.name;
    } else {
      uniques.push_back({tc.name, tc.columns});
    }
  }
  if (keys > 1) throw DbError("不能为表 '" + s.name + "' 添加多个 PRIMARY KEY 约束");
  std::set<std::string> names{text::AsciiLower(s.name)};
  auto claim = [&](const std::string& n) { ClaimConstraintName(names, n); };
  claim(keyName);
  for (const auto& u : uniques) claim(u.first);
  for (const CatalogColumn& c : cols) claim(c.defaultName);

  Savepoint sp(db_);
  double now = Now();
  std::int64_t tid = catalog_.AddObject(s.name, "U", 0, "", now);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    compiler_.CheckDefault(s.columnDefs[i], cols[i]);
    if (!dialect_.IsAccess() && !cols[i].defaultText.empty()) {
      if (cols[i].defaultName.empty()) cols[i].defaultName = AutoName("DF", s.name, cols[i].name);
      catalog_.AddObject(cols[i].defaultName, "D", tid, cols[i].defaultText, now);
    }
    catalog_.AddColumn(tid, static_cast<int>(i), cols[i]);
  }
  AddKeyObjects(s.name, tid, keys == 1, keyName, uniques, now);
  db_.Exec(TableDdl(s.name, tid, cols));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const sql::ColumnDef& def = s.columnDefs[i];
    if (cols[i].identity && def.identitySeed != 1) {
      db_.Run("INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)", {Variant(s.name), Variant(def.identitySeed - 1)});
    }
  }
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::ClaimConstraintName(std::set<std::string>& taken, const std::string& name) {
  if (name.empty() || dialect_.IsAccess()) return;
  if (!taken.insert(text::AsciiLower(name)).second || catalog_.ObjectId(name) != 0) {
    throw DbError("数据库中已存在名为 '" + name + "' 的对象。无法创建约束。");
  }
}

void EmbeddedSession::AddKeyObjects(const std::string& table, std::int64_t tableId, bool key,
                                    const std::string& keyName, const UniqueList& uniques, double now) {
  if (key && !dialect_.IsAccess()) {
    catalog_.AddObject(keyName.empty() ? AutoName("PK", table, "") : keyName, "PK", tableId, "", now);
  }
  for (const auto& u : uniques) {
    std::string body;
    for (const std::string& c : u.second) body += (body.empty() ? "" : "\x1f") + c;
    catalog_.AddObject(u.first.empty() ? AutoName("UQ", table, "") : u.first, "UQ", tableId, body, now);
  }
}

void EmbeddedSession::Rebuild(const CatalogTable& table, std::int64_t tableId, const std::vector<CatalogColumn>& cols,
                              const std::vector<std::string>& fill) {
  // Dropping the old table would delete its rows through the foreign keys that reference it.
  for (const auto& ref : ReferencesTo(table.name)) {
    throw DbError("表 '" + table.name + "' 被表 '" + ref.first + "' 的外键 '" + ref.second.name +
                  "' 引用, 不能改变它的结构; 请先删除该外键");
  }
  Variant oldSeq;
  if (db_.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'").AsInt() != 0) {
    oldSeq = db_.Scalar("SELECT seq FROM sqlite_sequence WHERE name = ?", {Variant(table.name)});
  }
  db_.Exec(TableDdl("vt$rebuild", tableId, cols));
  std::string into, from;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    bool old = table.Find(cols[i].name) != nullptr;
    if (!old && fill[i].empty()) continue;
    into += (into.empty() ? "" : ", ") + Generator::QuoteName(cols[i].name);
    // An old column is copied as it is unless `fill` says how.
    from += (from.empty() ? "" : ", ") + (old && fill[i].empty() ? Generator::QuoteName(cols[i].name) : fill[i]);
  }
  if (!into.empty()) {
    db_.Exec("INSERT INTO \"vt$rebuild\" (" + into + ") SELECT " + from + " FROM " + table.source + " ORDER BY " + table.RowidName());
  }
  // Views that read the table keep their text: the legacy rename leaves them alone.
  db_.Exec("PRAGMA legacy_alter_table = ON");
  try {
    db_.Exec("DROP TABLE " + table.source + "; ALTER TABLE \"vt$rebuild\" RENAME TO " + table.source);
  } catch (...) {
    db_.Exec("PRAGMA legacy_alter_table = OFF");
    throw;
  }
  db_.Exec("PRAGMA legacy_alter_table = OFF");
  if (!oldSeq.IsNull()) {
    db_.Run("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?", {oldSeq, Variant(table.name)});
  }
  MakeIndexes(tableId);
}

const CatalogTable& EmbeddedSession::TableToAlter(const sql::Statement& s) {
  sql::TypePass pass(dialect_, catalog_);
  const CatalogTable& table = pass.RequireTable(s.name, s.namePos);
  if (table.view || table.system) throw DbError("'" + table.name + "' 不是表");
  return table;
}

void EmbeddedSession::AlterTableAdd(sql::Statement& s) {
  const CatalogTable& table = TableToAlter(s);
  std::int64_t tid = catalog_.TableId(table.name);
  std::vector<CatalogColumn> cols = table.columns;
  std::vector<std::string> fill(cols.size());
  std::set<std::string> seen;
  for (const CatalogColumn& c : cols) seen.insert(text::AsciiLower(c.name));
  bool hasIdentity = false, hasKey = false;
  for (const CatalogColumn& c : cols) {
    hasIdentity = hasIdentity || c.identity;
    hasKey = hasKey || c.primaryKey;
  }
  bool rebuild = false;
  std::set<std::string> names;
  auto claim = [&](const std::string& n) { ClaimConstraintName(names, n); };
  std::size_t firstNew = cols.size();
  UniqueList uniques;
  std::string keyName;
  bool newKey = false;
  for (const sql::ColumnDef& def : s.columnDefs) {
    CatalogColumn c = BuildColumn(def);
    if (!seen.insert(text::AsciiLower(c.name)).second) {
      throw DbError("各表中的列名必须唯一。在表 '" + table.name + "' 中多次指定了列名 '" + c.name + "'。");
    }
    if (c.identity) {
      if (hasIdentity) throw DbError("为表 '" + table.name + "' 指定了多个标识列。每个表只允许有一个标识列。");
      hasIdentity = true;
      rebuild = true;
    }
    if (c.primaryKey) {
      if (hasKey) throw DbError("不能为表 '" + table.name + "' 添加多个 PRIMARY KEY 约束");
      hasKey = true;
      newKey = true;
      keyName = def.keyName;
      rebuild = true;
    }
    if (def.unique) {
      uniques.push_back({def.keyName, {c.name}});
      rebuild = true;
    }
    if (!c.nullable) rebuild = true;
    claim(c.defaultName);
    cols.push_back(c);
    fill.emplace_back();
  }
  std::vector<std::pair<std::string, std::string>> foreignKeys;  // name, body
  for (const sql::TableConstraint& tc : s.constraints) {
    if (const std::string* col = MarkConstraintColumns(cols, tc))
      throw DbError("约束中的列名 '" + *col + "' 不是表 '" + table.name + "' 的列");
    if (tc.kind == sql::TableConstraint::Kind::ForeignKey) {
      foreignKeys.push_back(CheckForeignKey(table, tc, names));
    } else if (tc.kind == sql::TableConstraint::Kind::PrimaryKey) {
      if (hasKey) throw DbError("不能为表 '" + table.name + "' 添加多个 PRIMARY KEY 约束");
      hasKey = true;
      newKey = true;
      keyName = tc.name;
    } else {
      uniques.push_back({tc.name, tc.columns});
    }
    rebuild = true;
  }
  claim(keyName);
  for (const auto& u : uniques) claim(u.first);

  Savepoint sp(db_);
  double now = Now();
  for (std::size_t i = firstNew; i < cols.size(); ++i) {
    compiler_.CheckDefault(s.columnDefs[i - firstNew], cols[i]);
    // Rows already there get the default only when the column may not be empty.
    if (!cols[i].nullable && !cols[i].identity && !cols[i].defaultText.empty()) fill[i] = compiler_.DefaultSql(cols[i]);
    // Jet fills a new Yes/No column with No in the rows already there.
    if (dialect_.IsAccess() && cols[i].kind == FieldKind::Boolean) fill[i] = "0";
  }
  // Catalog first: the rebuilt table is made from it.
  db_.Run("DELETE FROM vt$columns WHERE table_id = ?", {Variant(tid)});
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i >= firstNew && !dialect_.IsAccess() && !cols[i].defaultText.empty()) {
      if (cols[i].defaultName.empty()) cols[i].defaultName = AutoName("DF", table.name, cols[i].name);
      catalog_.AddObject(cols[i].defaultName, "D", tid, cols[i].defaultText, now);
    }
    catalog_.AddColumn(tid, static_cast<int>(i), cols[i]);
  }
  AddKeyObjects(table.name, tid, newKey, keyName, uniques, now);
  for (const auto& fk : foreignKeys) catalog_.AddObject(fk.first, "F", tid, fk.second, now);
  if (rebuild) {
    Rebuild(table, tid, cols, fill);
  } else {
    for (std::size_t i = firstNew; i < cols.size(); ++i) {
      const CatalogColumn& c = cols[i];
      db_.Exec("ALTER TABLE " + table.source + " ADD COLUMN " + Generator::QuoteName(c.name) + " " +
               sql::StorageTypeOf(c.kind, c.size) + (IsTextKind(c.kind) ? " COLLATE " + StoredCollation(c) : ""));
      if (!fill[i].empty()) {
        db_.Exec("UPDATE " + table.source + " SET " + Generator::QuoteName(c.name) + " = " + fill[i]);
      }
    }
  }
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::DropTable(sql::Statement& s, bool view) {
  const CatalogTable* t = catalog_.FindTable(s.name);
  if (t == nullptr || t->system) {
    if (dialect_.IsAccess()) throw DbError("表 '" + s.name + "' 不存在。");
    throw DbError(std::string("无法对") + (view ? "视图" : "表") + " '" + s.name +
                  "' 执行删除, 因为它不存在, 或者您没有所需的权限。");
  }
  if (t->view != view) {
    throw DbError("'" + t->name + "' 不是" + (view ? "视图" : "表") + ", 请用 DROP " + (view ? "TABLE" : "VIEW"));
  }
  std::string name = t->name;
  std::string source = t->source;
  if (!view) {
    for (const auto& ref : ReferencesTo(name)) {
      if (sql::SameName(ref.first, name)) continue;
      throw DbError("无法删除对象 '" + name + "', 因为该对象正由表 '" + ref.first + "' 的 FOREIGN KEY 约束 '" +
                    ref.second.name + "' 引用。");
    }
  }
  Savepoint sp(db_);
  catalog_.DropObjectTree(catalog_.TableId(name));
  db_.Exec(std::string(view ? "DROP VIEW " : "DROP TABLE ") + source);
  sp.Commit();
  catalog_.Invalidate();
}

std::pair<std::string, std::string> EmbeddedSession::CheckForeignKey(const CatalogTable& table,
                                                                     const sql::TableConstraint& fk,
                                                                     std::set<std::string>& taken) {
  const CatalogTable* ref = catalog_.FindTable(fk.refTable);
  std::string name = fk.name.empty() ? AutoName("FK", table.name, "") : fk.name;
  if (ref == nullptr || ref->view || ref->system) {
    throw DbError("外键 '" + name + "' 引用了无效的表 '" + fk.refTable + "'。");
  }
  if (sql::SameName(ref->name, table.name)) throw DbError("不支持的语法: 引用本表的外键 '" + name + "'");
  sql::TableConstraint resolved = fk;
  resolved.columns = TableColumns(table, fk.columns);
  resolved.refColumns = TableColumns(*ref, fk.refColumns);
  // The referenced columns must be the primary key, a unique constraint or a unique index (in any order).
  auto sameSet = [&](std::vector<std::string> a) {
    std::vector<std::string> b = resolved.refColumns;
    if (a.size() != b.size()) return false;
    for (std::string& n : a) n = text::AsciiLower(n);
    for (std::string& n : b) n = text::AsciiLower(n);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
  };
  for (std::size_t i = 0; i < resolved.columns.size(); ++i) {
    const CatalogColumn& c = *table.Find(resolved.columns[i]);
    const CatalogColumn& p = *ref->Find(resolved.refColumns[i]);
    if (KeyType(c, dialect_.IsAccess()) == KeyType(p, dialect_.IsAccess())) continue;
    if (dialect_.IsAccess())
      throw DbError("关系 '" + name + "' 必须建立在数据类型相同的字段上: '" + table.name + "." + c.name + "' 与 '" +
                    ref->name + "." + p.name + "' 的类型不同。");
    throw DbError("列 '" + ref->name + "." + p.name + "' 与外键 '" + name + "' 中的引用列 '" + table.name + "." +
                  c.name + "' 的数据类型不同。");
  }
  TableDesign refDesign = DesignOf(*ref);
  bool keyed = false;
  for (const IndexDesign& ix : refDesign.indexes) keyed = keyed || (ix.unique && sameSet(ix.columns));
  if (!keyed) {
    throw DbError("被引用表 '" + ref->name + "' 中没有与外键 '" + name + "' 的引用列列表匹配的主键或候选键。");
  }
  if (dialect_.IsAccess()) {
    if (db_.Scalar("SELECT count(*) FROM vt$objects WHERE xtype = 'F' AND name = ?", {Variant(name)}).AsInt() != 0 ||
        !taken.insert(text::AsciiLower(name)).second) {
      throw DbError("关系 '" + name + "' 已存在。");
    }
  } else {
    ClaimConstraintName(taken, name);
  }
  // Rows already there must satisfy it: the first that does not is named.
  std::string cols, match, notNull;
  for (std::size_t i = 0; i < resolved.columns.size(); ++i) {
    std::string c = "c." + Generator::QuoteName(resolved.columns[i]);
    cols += (i ? ", " : "") + c;
    notNull += (i ? " AND " : "") + c + " IS NOT NULL";
    match += (i ? " AND " : "") + std::string("p.") + Generator::QuoteName(resolved.refColumns[i]) + " = " + c;
  }
  Stmt st(db_, "SELECT " + cols + " FROM " + table.source + " c WHERE " + notNull + " AND NOT EXISTS (SELECT 1 FROM " +
                   ref->source + " p WHERE " + match + ") LIMIT 1");
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) {
    std::vector<Variant> vals;
    for (std::size_t i = 0; i < resolved.columns.size(); ++i) vals.push_back(sql::ColumnValue(st.get(), static_cast<int>(i)));
    throw DbError("ALTER TABLE 语句与 FOREIGN KEY 约束 '" + name + "' 冲突: 表 '" + table.name + "' 中的行 (" +
                  RowText(resolved.columns, vals) + ") 在表 '" + ref->name + "' 中没有对应的行。");
  }
  if (rc != SQLITE_DONE) db_.Fail(rc);
  return {name, ForeignKeyBody(resolved, ref->name)};
}

std::vector<std::pair<std::string, ForeignKeyDesign>> EmbeddedSession::ReferencesTo(const std::string& table) {
  std::vector<std::pair<std::string, ForeignKeyDesign>> out;
  Stmt st(db_, "SELECT o.name, o.body, t.name FROM vt$objects o JOIN vt$objects t ON t.id = o.parent"
               " WHERE o.xtype = 'F' ORDER BY o.id");
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    ForeignKeyDesign f = ParseForeignKey(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)),
                                         reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
    if (sql::SameName(f.refTable, table)) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2)), f);
  }
  return out;
}

void EmbeddedSession::MakeIndexes(std::int64_t tableId) {
  std::string table = db_.Scalar("SELECT name FROM vt$objects WHERE id = ?", {Variant(tableId)}).AsText();
  Stmt st(db_, "SELECT id, body FROM vt$objects WHERE parent = ? AND xtype = 'IX' ORDER BY id");
  sqlite3_bind_int64(st.get(), 1, tableId);
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    IndexDesign ix = ParseIndex("", reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
    std::string list;
    for (std::size_t i = 0; i < ix.columns.size(); ++i) {
      list += (i ? ", " : "") + Generator::QuoteName(ix.columns[i]) + (ix.descending[i] ? " DESC" : "");
    }
    // The SQLite name follows the object id: the user's name is the catalog's, and survives renames.
    db_.Exec(std::string(ix.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
             Generator::QuoteName("vt$ix" + std::to_string(sqlite3_column_int64(st.get(), 0))) + " ON " +
             Generator::QuoteName(table) + " (" + list + ")");
  }
}

void EmbeddedSession::CreateIndex(sql::Statement& s) {
  const CatalogTable& table = TableToAlter(s);
  std::int64_t tid = catalog_.TableId(table.name);
  const sql::TableConstraint& c = s.constraints.at(0);
  std::vector<std::string> cols = TableColumns(table, c.columns);
  if (c.name.empty()) throw DbError("索引名不能为空");
  if (dialect_.IsAccess()) {
    CheckJetNameLength(c.name);
    for (const IndexDesign& ix : DesignOf(table).indexes) {
      if (sql::SameName(ix.name, c.name)) throw DbError("索引 '" + c.name + "' 已存在。");
    }
  } else {
    std::set<std::string> taken;
    ClaimConstraintName(taken, c.name);
  }
  bool unique = c.kind == sql::TableConstraint::Kind::Unique;
  if (unique) {
    // Duplicates already there make the index impossible: the first duplicate key is named.
    std::string list, notNull;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      list += (i ? ", " : "") + Generator::QuoteName(cols[i]);
      notNull += (i ? " AND " : "") + Generator::QuoteName(cols[i]) + " IS NOT NULL";
    }
    Stmt st(db_, "SELECT " + list + " FROM " + table.source + " WHERE " + notNull + " GROUP BY " + list +
                     " HAVING count(*) > 1 LIMIT 1");
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
      std::vector<Variant> vals;
      for (std::size_t i = 0; i < cols.size(); ++i) vals.push_back(sql::ColumnValue(st.get(), static_cast<int>(i)));
      throw DbError("因为发现对象 '" + table.name + "' 和索引 '" + c.name + "' 有重复的键, CREATE UNIQUE INDEX 语句终止。重复的键值为 (" +
                    RowText(cols, vals) + ")。");
    }
    if (rc != SQLITE_DONE) db_.Fail(rc);
  }
  std::string order;
  for (bool d : c.descending) order += d ? "D" : "A";
  Savepoint sp(db_);
  std::int64_t id = catalog_.AddObject(c.name, "IX", tid, std::string(unique ? "U" : "I") + "\x1e" + JoinNames(cols) + "\x1e" + order, Now());
  db_.Exec(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
           Generator::QuoteName("vt$ix" + std::to_string(id)) + " ON " + table.source + " (" + [&] {
             std::string list;
             for (std::size_t i = 0; i < cols.size(); ++i) {
               list += (i ? ", " : "") + Generator::QuoteName(cols[i]) + (c.descending[i] ? " DESC" : "");
             }
             return list;
           }() + ")");
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::AlterColumn(sql::Statement& s) {
  const CatalogTable& table = TableToAlter(s);
  std::int64_t tid = catalog_.TableId(table.name);
  const sql::ColumnDef& def = s.columnDefs.at(0);
  const CatalogColumn* old = table.Find(def.name);
  if (old == nullptr) {
    throw DbError("ALTER TABLE ALTER COLUMN " + def.name + " 失败, 因为表 '" + table.name + "' 中不存在列 '" + def.name + "'。");
  }
  // Jet's ALTER COLUMN may give the column a new default; T-SQL binds one with ADD … DEFAULT … FOR.
  if (def.identity || def.primaryKey || def.unique || (def.defaultExpr && !dialect_.IsAccess())) {
    throw DbError(std::string("不支持的语法: ALTER COLUMN 只能改变列的长度") +
                  (dialect_.IsAccess() ? "、默认值" : "") + "和是否允许空值");
  }
  CatalogColumn nc = BuildColumn(def);
  if (sql::StorageTypeOf(nc.kind) != sql::StorageTypeOf(old->kind) || (old->identity && nc.kind != FieldKind::AutoInc &&
                                                                        sql::ValueTypeOf(nc.kind) != sql::ValueType::Int)) {
    throw DbError("不支持的语法: ALTER COLUMN 不能把列 '" + old->name + "' 从 " + old->declaredType + " 改为 " +
                  nc.declaredType + " (只能改变长度和是否允许空值)");
  }
  CatalogColumn col = *old;
  col.declaredType = nc.declaredType + (old->identity && nc.declaredType.find("IDENTITY") == std::string::npos ? " IDENTITY" : "");
  col.size = nc.size;
  if (!old->identity) col.kind = nc.kind;
  col.nullable = !(def.notNull.value_or(false) || old->primaryKey || old->identity);
  if (def.defaultExpr) {
    if (old->identity) throw DbError("不能为标识列 '" + old->name + "' 指定默认值");
    col.defaultText = def.defaultText;
    compiler_.CheckDefault(def, col);
  }
  std::string q = Generator::QuoteName(old->name);
  if (!col.nullable &&
      db_.Scalar("SELECT count(*) FROM " + table.source + " WHERE " + q + " IS NULL").AsInt() != 0) {
    throw DbError("不能将值 NULL 插入列 '" + old->name + "', 表 '" + table.name + "'; 列不允许有 Null 值。ALTER COLUMN 失败。");
  }
  if (col.size > 0 && (old->size == 0 || col.size < old->size)) {
    Variant longest = db_.Scalar("SELECT max(length(" + q + ")) FROM " + table.source);
    if (!longest.IsNull() && longest.AsInt() > col.size) {
      throw DbError("将截断字符串或二进制数据: 列 '" + old->name + "' 中有长 " + longest.AsText() + " 的值, 超过新长度 " +
                    std::to_string(col.size) + "。");
    }
  }
  std::vector<CatalogColumn> cols = table.columns;
  for (CatalogColumn& c : cols) {
    if (&c - cols.data() == old - table.columns.data()) c = col;
  }
  Savepoint sp(db_);
  db_.Run("DELETE FROM vt$columns WHERE table_id = ?", {Variant(tid)});
  for (std::size_t i = 0; i < cols.size(); ++i) catalog_.AddColumn(tid, static_cast<int>(i), cols[i]);
  Rebuild(table, tid, cols, std::vector<std::string>(cols.size()));
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::AddDefault(sql::Statement& s) {
  const CatalogTable& table = TableToAlter(s);
  std::int64_t tid = catalog_.TableId(table.name);
  const sql::ColumnDef& def = s.columnDefs.at(0);
  const CatalogColumn* old = table.Find(def.name);
  if (old == nullptr) throw DbError("'" + def.name + "' 不是表 '" + table.name + "' 中的列。");
  if (old->identity) throw DbError("不能为标识列 '" + old->name + "' 指定默认值");
  if (!old->defaultText.empty()) {
    throw DbError("表 '" + table.name + "' 中的列 '" + old->name + "' 已经绑定了 DEFAULT。无法创建约束。");
  }
  std::set<std::string> taken;
  ClaimConstraintName(taken, def.defaultName);
  CatalogColumn col = *old;
  col.defaultText = def.defaultText;
  col.defaultName = def.defaultName.empty() ? AutoName("DF", table.name, col.name) : def.defaultName;
  compiler_.CheckDefault(def, col);
  // Defaults are applied when rows are inserted: the stored table stays as it is.
  Savepoint sp(db_);
  db_.Run("UPDATE vt$columns SET default_text = ?, default_name = ? WHERE table_id = ? AND name = ?",
          {Variant(col.defaultText), Variant(col.defaultName), Variant(tid), Variant(col.name)});
  catalog_.AddObject(col.defaultName, "D", tid, col.defaultText, Now());
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::DropConstraint(sql::Statement& s) {
  const CatalogTable& table = TableToAlter(s);
  std::int64_t tid = catalog_.TableId(table.name);
  const std::string& name = s.constraints.at(0).name;
  Variant found = db_.Scalar("SELECT xtype || char(30) || IFNULL(body, '') FROM vt$objects WHERE parent = ? AND name = ?"
                             " COLLATE NOCASE AND xtype IN ('D', 'PK', 'UQ', 'F', 'IX')",
                             {Variant(tid), Variant(name)});
  if (found.IsNull()) throw DbError("'" + name + "' 不是约束。未能删除约束。");
  const std::string xtype = found.AsText().substr(0, found.AsText().find('\x1e'));
  if (xtype != "D") throw DbError("不支持的语法: ALTER TABLE … DROP CONSTRAINT 只能删除默认值约束");
  const std::string body = found.AsText().substr(xtype.size() + 1);
  // The column bound to it: by its name, or (a catalog written before the names were kept) by its text.
  const CatalogColumn* bound = nullptr;
  for (const CatalogColumn& c : table.columns)
    if (!bound && sql::SameName(c.defaultName, name)) bound = &c;
  for (const CatalogColumn& c : table.columns)
    if (!bound && c.defaultName.empty() && c.defaultText == body) bound = &c;
  Savepoint sp(db_);
  db_.Run("DELETE FROM vt$objects WHERE parent = ? AND name = ? COLLATE NOCASE AND xtype = 'D'",
          {Variant(tid), Variant(name)});
  if (bound != nullptr) {
    db_.Run("UPDATE vt$columns SET default_text = NULL, default_name = NULL WHERE table_id = ? AND name = ?",
            {Variant(tid), Variant(bound->name)});
  }
  sp.Commit();
  catalog_.Invalidate();
}

TableDesign EmbeddedSession::DesignOf(const CatalogTable& t) {
  TableDesign d;
  std::vector<std::string> key;
  for (const CatalogColumn& c : t.columns) {
    ColumnInfo info{c.name, c.kind, c.size, c.nullable};
    info.defaultText = c.defaultText;
    d.columns.push_back(std::move(info));
    if (c.primaryKey) key.push_back(c.name);
  }
  std::int64_t tid = catalog_.TableId(t.name);
  if (!key.empty()) {
    IndexDesign pk;
    Variant n = db_.Scalar("SELECT name FROM vt$objects WHERE parent = ? AND xtype = 'PK'", {Variant(tid)});
    pk.name = n.IsNull() ? "PrimaryKey" : n.AsText();
    pk.columns = key;
    pk.descending.assign(key.size(), false);
    pk.unique = pk.primary = true;
    d.indexes.push_back(pk);
  }
  Stmt st(db_, "SELECT name, xtype, body FROM vt$objects WHERE parent = ? AND xtype IN ('UQ', 'IX', 'F') ORDER BY id");
  sqlite3_bind_int64(st.get(), 1, tid);
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    std::string xtype = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    const unsigned char* b = sqlite3_column_text(st.get(), 2);
    std::string body = b ? reinterpret_cast<const char*>(b) : "";
    if (xtype == "F") {
      d.foreignKeys.push_back(ParseForeignKey(name, body));
    } else if (xtype == "IX") {
      d.indexes.push_back(ParseIndex(name, body));
    } else {
      IndexDesign u;
      u.name = name;
      u.columns = text::Split(body, '\x1f');
      u.descending.assign(u.columns.size(), false);
      u.unique = true;
      d.indexes.push_back(u);
    }
  }
  return d;
}

TableDesign EmbeddedSession::Design(const std::string& table) {
  Guard guard(*this);
  const CatalogTable* t = catalog_.FindTable(table);
  if (t == nullptr || t->view || t->system) throw DbError("表 '" + table + "' 不存在");
  return DesignOf(*t);
}

std::vector<SavedQuery> EmbeddedSession::SavedQueries() {
  Guard guard(*this);
  std::vector<SavedQuery> out;
  Stmt list(db_, "SELECT name, body FROM vt$objects WHERE xtype = 'V' ORDER BY id");
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    SavedQuery q;
    q.name = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0));
    if (const unsigned char* body = sqlite3_column_text(list.get(), 1)) q.sql = reinterpret_cast<const char*>(body);
    // Access calls a query of selects joined by UNION a union query.
    if (dialect_.IsAccess()) {
      try {
        const auto statements = compiler_.Parse(q.sql);
        if (statements.size() == 1 && statements[0].select && !statements[0].select->unionParts.empty())
          q.kind = SavedQuery::Kind::Union;
      } catch (const DbError&) {
        // A text that no longer parses stays a select query; reading it says why.
      }
    }
    out.push_back(std::move(q));
  }
  return out;
}

void EmbeddedSession::CreateView(sql::Statement& s) {
  CheckNewName(s.name, s.namePos, true);
  sql::CompiledSelect c = compiler_.CompileSelect(*s.select);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    if (c.columns[i].name.empty()) {
      throw DbError("创建视图失败: 没有为第 " + std::to_string(i + 1) + " 列指定列名");
    }
    if (!seen.insert(text::AsciiLower(c.columns[i].name)).second) {
      throw DbError("创建视图失败: 列名 '" + c.columns[i].name + "' 重复");
    }
  }
  Generator gen(dialect_, catalog_);
  std::string body = gen.SelectSql(*s.select, false);
  Savepoint sp(db_);
  std::int64_t id = catalog_.AddObject(s.name, "V", 0, s.text, Now());
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    CatalogColumn col;
    col.name = c.columns[i].name;
    col.kind = c.columns[i].kind;
    col.size = c.columns[i].size;
    col.nullable = c.columns[i].nullable;
    col.declaredType = FieldKindName(col.kind);
    catalog_.AddColumn(id, static_cast<int>(i), col);
  }
  db_.Exec("CREATE VIEW " + Generator::QuoteName(s.name) + " AS " + body);
  sp.Commit();
  catalog_.Invalidate();
}

void EmbeddedSession::CreateRoutine(sql::Statement& s) {
  CheckNewName(s.name, s.namePos, false);
  catalog_.AddObject(s.name, s.routineType == "FUNCTION" ? "FN" : "P", 0, s.text, Now());
}

}  // namespace vt::db::engines
