#pragma once
// Writes typed statements as SQLite SQL. What SQLite lacks is called as the native functions of
// NativeFunctions.h (vt_like, vt_conv, vt_now …), which must be registered on the connection.

#include <string>
#include <string_view>

#include "db/sql/Ast.h"
#include "db/sql/Catalog.h"

namespace vt::db::sql {

class Dialect;

class Generator {
 public:
  Generator(const Dialect& dialect, Catalog& catalog) : dialect_(dialect), catalog_(catalog) {}

  // withRowid: add the row id of the only table as the last column "vt__rowid".
  std::string SelectSql(const Select& select, bool withRowid = false);
  std::string ExprSql(const Expr& e);
  // A value as a SQLite literal, stored the way a column of its type stores it.
  std::string LiteralSql(const Variant& v) const;

  static std::string QuoteName(std::string_view name);  // "name" with " doubled
  static std::string QuoteText(std::string_view text);  // 'text' with ' doubled

  const Dialect& dialect() const { return dialect_; }
  Catalog& catalog() { return catalog_; }

 private:
  std::string Operand(const Expr& e, bool textCollate);
  std::string NodeSql(const Expr& e);
  std::string UncheckedNodeSql(const Expr& e);

  const Dialect& dialect_;
  Catalog& catalog_;
};

// The name a select item has in the SQLite text (its output name, or a stand-in for an unnamed one).
std::string SqliteItemName(const SelectItem& item, std::size_t index);

}  // namespace vt::db::sql
