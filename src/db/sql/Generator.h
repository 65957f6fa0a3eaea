#pragma once
// Writes typed statements as SQLite SQL. What SQLite lacks is called as the native functions of
// NativeFunctions.h (vt_like, vt_conv, vt_now …), which must be registered on the connection.

#include <string>
#include <string_view>
#include <vector>

#include "db/sql/Ast.h"
#include "db/sql/Catalog.h"
#include "db/sql/Collation.h"

namespace vt::db::sql {

class Dialect;

class Generator {
 public:
  Generator(const Dialect& dialect, Catalog& catalog) : dialect_(dialect), catalog_(catalog) {}

  // withRowid: add the row id of the only table as the last column "vt__rowid".
  std::string SelectSql(const Select& select, bool withRowid = false);
  // An expression as its value (money as a double).
  std::string ExprSql(const Expr& e);
  // Money as stored: ten-thousandths in an integer, exact from a money column or a decimal text.
  std::string MoneySql(const Expr& e);
  // A decimal as its exact text; money, integers and decimal literals made that text too (exactly), any
  // other value as its value.
  std::string DecimalSql(const Expr& e);
  // What a column of the kind stores: money as stored, decimals as their text, everything else as its value.
  std::string StoredSql(const Expr& e, FieldKind kind);
  // A select item: money as stored and decimals as their text, so that reading it back is exact.
  std::string ItemSql(const Expr& e);
  // A value as a SQLite literal, stored the way a column of its type stores it.
  std::string LiteralSql(const Variant& v) const;

  static std::string QuoteName(std::string_view name);  // "name" with " doubled
  static std::string QuoteText(std::string_view text);  // 'text' with ' doubled

  const Dialect& dialect() const { return dialect_; }
  Catalog& catalog() { return catalog_; }

 private:
  // A comparison operand, in the collation the comparison of texts uses: the one given with COLLATE on
  // either side, else a column's, else the engine's default (other: the other side, when there is one).
  std::string Operand(const Expr& e, bool textCollate, const Expr* other = nullptr);
  std::string NodeSql(const Expr& e);
  // collations: per select item, the SQLite collation it is given (empty: none).
  std::string SelectSql(const Select& select, bool withRowid, const std::vector<std::string>& collations);
  // A union's parts as one SQLite compound select.
  std::string UnionSql(const Select& u);
  std::string UncheckedNodeSql(const Expr& e);
  // Money as stored where the form keeps it exact; empty otherwise.
  std::string ExactMoneySql(const Expr& e);
  // storedMoney: the results as stored money.
  std::string CaseSql(const Expr& e, bool storedMoney);

  const Dialect& dialect_;
  Catalog& catalog_;
};

// The collation a T-SQL text expression compares in (the one given with COLLATE, else its column's, else
// the server default); other, when given, is the other side of a comparison.
Collation CollationOfOperands(const Expr& e, const Expr* other);

// The name a select item has in the SQLite text (its output name, or a stand-in for an unnamed one).
std::string SqliteItemName(const SelectItem& item, std::size_t index);

}  // namespace vt::db::sql
