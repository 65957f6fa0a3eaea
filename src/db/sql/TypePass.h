#pragma once
// The type pass: resolves every table and column against the catalog, expands *, types every expression,
// checks functions against the dialect's table and inserts the conversions the engine would make
// (a text compared with a date becomes a date, a value stored in a column becomes the column's type).
// Literal conversions happen here, so a value of the wrong type fails before anything runs.

#include <string>
#include <vector>

#include "db/sql/Ast.h"
#include "db/sql/Catalog.h"

namespace vt::db::sql {

class Dialect;

class TypePass {
 public:
  TypePass(const Dialect& dialect, Catalog& catalog) : dialect_(dialect), catalog_(catalog) {}

  // Names the scope a nested select sees (its own FROM entries, then the outer ones).
  struct Scope {
    std::vector<TableRef*> entries;
    const Scope* outer = nullptr;
    Select* select = nullptr;
  };

  void CheckSelect(Select& select, const Scope* outer = nullptr);
  // Types an expression in a scope (null: no columns visible).
  void CheckExpr(ExprPtr& e, const Scope* scope);
  // Makes `value` fit the column: literals are converted now, others get a Convert node.
  void CoerceToColumn(ExprPtr& value, const CatalogColumn& column);
  // Makes a text or number operand a date, for comparisons and date arithmetic.
  void CoerceTo(ExprPtr& value, ValueType type, FieldKind kind, int size = 0);

  // The table a statement names; raises the engine's "no such table" message.
  const CatalogTable& RequireTable(const std::string& name, const SourcePos& pos);

  const Dialect& dialect() const { return dialect_; }
  Catalog& catalog() { return catalog_; }
  [[noreturn]] void Fail(const SourcePos& pos, const std::string& what) const;

 private:
  void ResolveFrom(Select& select, Scope& scope);
  void ResolveColumn(Expr& e, const Scope* scope);
  void CheckCall(ExprPtr& e, const Scope* scope);
  void CheckArithmetic(ExprPtr& e);
  void CheckBinary(ExprPtr& e);
  void CheckComparable(ExprPtr& a, ExprPtr& b);
  std::string NextAlias() { return "s" + std::to_string(++aliasCounter_); }

  const Dialect& dialect_;
  Catalog& catalog_;
  int aliasCounter_ = 0;
  bool inAggregate_ = false;
  Select* currentSelect_ = nullptr;
};

bool IsNumeric(ValueType t);

// The type of a value chosen among several (CASE, IIf, COALESCE, Choose, Switch): the first known type,
// and when numbers of different types meet, the widest of them (float, decimal, money, integers), a
// decimal as wide as every choice needs.
ExprType ChosenType(const std::vector<const Expr*>& choices, const Dialect& dialect);

}  // namespace vt::db::sql
