#pragma once
// A session on one embedded database (an Access file or one SQL Server database): statements are parsed
// by the dialect's front end, rows are read and written through SQLite, the data-definition statements
// keep the catalog.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "db/Provider.h"
#include "db/engines/RunLock.h"
#include "db/engines/SqliteCatalog.h"
#include "db/engines/SqliteDb.h"
#include "db/sql/Compiler.h"
#include "db/sql/NativeFunctions.h"

namespace vt::db::engines {

// The SQLite connection with what its native functions point to; cursors share it with their session.
struct EmbeddedDb {
  sql::NativeContext native;
  SqliteDb db;
  EmbeddedDb(const std::string& path, bool create, const sql::Dialect& dialect, const platform::Clock* clock);
};

// Opens an embedded database file: WAL journal with synchronous=NORMAL (a committed row survives a crash
// of the program, and each commit costs no fsync), catalog checked, native functions registered.
std::shared_ptr<EmbeddedDb> OpenEmbeddedDb(const std::string& path, const sql::Dialect& dialect,
                                           const platform::Clock* clock, const char* engine);
// Makes a new database file with an empty catalog; fails when the file exists.
void CreateEmbeddedDbFile(const std::string& path, const char* engine);

class EmbeddedSession : public Session {
 public:
  // createDatabase: what CREATE DATABASE does (SQL Server); null where the dialect has none.
  EmbeddedSession(std::shared_ptr<EmbeddedDb> db, const sql::Dialect& dialect,
                  std::function<void(const std::string&)> createDatabase);
  ~EmbeddedSession() override;

  std::int64_t Execute(const std::string& sql) override;
  std::unique_ptr<Cursor> Open(const std::string& sql) override;
  std::vector<std::string> Tables() override;
  std::vector<std::string> Columns(const std::string& table) override;
  void SetCommandTimeout(int seconds) override { timeout_ = seconds; }
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() override;
  bool InTransaction() const override { return db_.InTransaction(); }
  std::unique_ptr<RowAppender> PrepareAppend(const std::string& table, const std::vector<ColumnInfo>& columns,
                                             const std::vector<bool>& assigned) override;
  void UpdateRow(const std::string& table, const std::vector<std::pair<std::string, Variant>>& locator,
                 const std::vector<std::pair<std::string, Variant>>& values) override;
  TableDesign Design(const std::string& table) override;
  // The views with their SELECT as written (Access: the saved select queries).
  std::vector<SavedQuery> SavedQueries() override;
  void ClaimRun(RunClaim claim) override;
  void ReleaseRun() override { run_.reset(); }

 private:
  struct Guard;
  class Appender;
  // Unique constraints: name (empty: made up) and columns.
  using UniqueList = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // Data definition changes the SQLite table and the catalog in one write transaction, taken before the
  // catalog is read again, so that two processes altering one table take turns and neither change is lost.
  std::int64_t Run(sql::Statement& s);
  std::int64_t RunUnlocked(sql::Statement& s);
  void WithWriteLock(const std::function<void()>& change);
  // Makes the catalog and the SQLite tables agree again where an earlier build let them part.
  void RepairCatalog();
  void CreateTable(sql::Statement& s);
  void AlterTableAdd(sql::Statement& s);
  void DropTable(sql::Statement& s, bool view);
  // The SQLite collation a text column is stored under: Jet's NOCASE; on SQL Server the column's own
  // collation (the server's default when it names none), which ignores trailing blanks as the server
  // does, so that keys, unique indexes and DISTINCT tell values apart as it does.
  std::string StoredCollation(const sql::CatalogColumn& c) const;
  // The table a statement changes: one that exists and is neither a view nor a system table.
  const sql::CatalogTable& TableToAlter(const sql::Statement& s);
  void CreateIndex(sql::Statement& s);
  void AlterColumn(sql::Statement& s);
  void AddDefault(sql::Statement& s);
  // Only default constraints: the others are part of the stored table.
  void DropConstraint(sql::Statement& s);
  // Checks a FOREIGN KEY of `table` against its rows; returns its name and catalog body.
  std::pair<std::string, std::string> CheckForeignKey(const sql::CatalogTable& table, const sql::TableConstraint& fk,
                                                      std::set<std::string>& taken);
  TableDesign DesignOf(const sql::CatalogTable& t);
  // The SQLite indexes of the table's CREATE INDEX objects (a rebuild drops them with the old table).
  void MakeIndexes(std::int64_t tableId);
  // Foreign keys of other tables that reference `table`.
  std::vector<std::pair<std::string, ForeignKeyDesign>> ReferencesTo(const std::string& table);  // table, key
  void CreateView(sql::Statement& s);
  void UpgradeStorage();
  void CreateRoutine(sql::Statement& s);
  sql::CatalogColumn BuildColumn(const sql::ColumnDef& def);
  void CheckNewName(const std::string& name, const sql::SourcePos& pos, bool isTable);
  std::string TableDdl(const std::string& sqliteName, std::int64_t tableId, const std::vector<sql::CatalogColumn>& cols);
  void Rebuild(const sql::CatalogTable& table, std::int64_t tableId, const std::vector<sql::CatalogColumn>& cols,
               const std::vector<std::string>& fill);
  // Constraint names are database objects on SQL Server: unique among themselves (taken holds the
  // lower-cased names of this statement) and all other objects. Jet does not keep them.
  void ClaimConstraintName(std::set<std::string>& taken, const std::string& name);
  // The catalog entries of a table's primary key (SQL Server only) and unique constraints.
  void AddKeyObjects(const std::string& table, std::int64_t tableId, bool key, const std::string& keyName,
                     const UniqueList& uniques, double now);
  std::string AutoName(const char* prefix, const std::string& table, const std::string& column);
  double Now() const;

  std::shared_ptr<EmbeddedDb> shared_;
  SqliteDb& db_;
  const sql::Dialect& dialect_;
  SqliteCatalog catalog_;
  sql::Compiler compiler_;
  std::function<void(const std::string&)> createDatabase_;
  int timeout_ = 0;
  std::unique_ptr<RunLock> run_;
};

}  // namespace vt::db::engines
