#pragma once
// What the type pass and the SQLite generator ask about a database: which tables exist and their columns
// with declared types and field kinds. The embedded engines keep this in their SQLite file
// (engines/SqliteCatalog); the reader of real Access files (engines/AccessFile) answers it from the
// file's own catalog, serves the rows as SQLite virtual tables and reuses the Access front end unchanged:
// a Compiler over its Catalog, and RegisterNativeFunctions on its sqlite3 connection (sql/Compiler.h).
// CatalogTable::source names where each table's rows are read from.

#include <string>
#include <string_view>
#include <vector>

#include "db/FieldKind.h"

namespace vt::db::sql {

struct CatalogColumn {
  std::string name;
  std::string declaredType;  // as written in the DDL: "nVarchar(255)", "Bigint IDENTITY"
  FieldKind kind = FieldKind::WideString;
  int size = 0;  // characters of text columns, bytes of binary ones; 0 when unbounded
  bool nullable = true;
  bool identity = false;
  bool primaryKey = false;
  std::string defaultText;  // the default in the table's dialect ("now()", "(GetDate())", "''"); empty: none
  std::string defaultName;  // constraint name of the default (SQL Server), empty when unnamed
  std::string collation;    // SQL Server collation given with COLLATE, empty for the server's default
  int precision = 0, scale = 0;  // decimal columns of a real Access file
  ComplexColumn complex = ComplexColumn::None;
};

struct CatalogTable {
  std::string name;    // the spelling it was created with
  bool view = false;
  std::string definition;  // a view's SELECT as written, in the catalog's dialect
  bool system = false;  // sysobjects and the like: readable, never written
  // SQLite text that names the rows in a FROM clause: a quoted table name, or "(SELECT …)" for system tables.
  std::string source;
  bool hasRowid = true;  // rows can be found again by rowid
  std::vector<CatalogColumn> columns;

  // By name without regard to case; null when none.
  const CatalogColumn* Find(std::string_view column) const;
  // SQLite's name for the row id that no column of the table hides ("rowid", "_rowid_" or "oid").
  const char* RowidName() const;
};

class Catalog {
 public:
  virtual ~Catalog() = default;
  // By name without regard to case; null when none. The pointer stays valid until the catalog changes.
  virtual const CatalogTable* FindTable(std::string_view name) = 0;
  // SQLite expression that yields the object id for the object name given as the SQLite expression
  // nameSql (OBJECT_ID); raises DbError when this catalog has no object ids.
  virtual std::string ObjectIdSql(const std::string& nameSql);
  // Whether a user-defined function of that name (without schema) exists in the database.
  virtual bool HasFunction(std::string_view name) {
    (void)name;
    return false;
  }
};

// ASCII case folding the way names compare.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vt::db::sql
