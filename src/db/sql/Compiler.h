#pragma once
// One dialect's front end over one catalog: parses a statement, types it and writes SQLite text for
// queries and row changes. The engines run the data-definition statements themselves (they own the
// catalog's storage); everything that reads or writes rows goes through here, so a reader of real
// Access files serves the Access dialect by giving a Catalog and registering the native functions on
// its sqlite3 connection (see Catalog.h).

#include <string>
#include <vector>

#include "db/Provider.h"
#include "db/sql/Ast.h"
#include "db/sql/Catalog.h"
#include "db/sql/Dialect.h"

namespace vt::db::sql {

struct CompiledSelect {
  std::string sql;                  // SQLite SELECT; with rowid its last column is the row id
  std::vector<ColumnInfo> columns;  // the result columns (without the row id)
  std::string updatableTable;       // the one base table, when rows can be appended and edited
  bool rowid = false;
};

class Compiler {
 public:
  Compiler(const Dialect& dialect, Catalog& catalog) : dialect_(dialect), catalog_(catalog) {}

  std::vector<Statement> Parse(const std::string& sql) const;

  CompiledSelect CompileSelect(Select& select);
  // INSERT, UPDATE, DELETE as one SQLite statement.
  std::string CompileWrite(Statement& statement);
  // Whether new rows get a value the statement does not give (a default, or No in a Jet Yes/No column).
  bool HasDefault(const CatalogColumn& column) const;
  // The column's default as a SQLite expression of the stored value; "NULL" when it has none.
  std::string DefaultSql(const CatalogColumn& column);
  // Checks a default written in the DDL against its column (raises DbError when it does not fit).
  void CheckDefault(const ColumnDef& def, const CatalogColumn& column);

  // SET IDENTITY_INSERT: the one table of the session whose identity column takes explicit values ("" for none).
  void SetIdentityInsert(const CatalogTable& table, bool on);
  // Refuses an insert into t of the columns `targets` as SQL Server does: an explicit identity value only
  // while IDENTITY_INSERT is ON for t, and then always one (given through a column list).
  void CheckIdentityTargets(const CatalogTable& t, const std::vector<const CatalogColumn*>& targets,
                            bool columnList) const;

  const Dialect& dialect() const { return dialect_; }
  Catalog& catalog() { return catalog_; }

 private:
  std::string CompileInsert(Statement& s);
  std::string CompileUpdate(Statement& s);
  std::string CompileDelete(Statement& s);
  std::string CompileDeleteThroughView(Statement& s, const CatalogTable& view);
  const CatalogTable& WritableTable(const Statement& s);

  const Dialect& dialect_;
  Catalog& catalog_;
  std::string identityInsert_;
};

}  // namespace vt::db::sql
