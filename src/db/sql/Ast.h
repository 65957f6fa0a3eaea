#pragma once
// The one syntax tree both dialects parse into. Expressions carry their place in the statement (for
// messages) and, after the type pass, their value type and field kind.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/FieldKind.h"
#include "db/Variant.h"
#include "db/sql/Catalog.h"

namespace vt::db::sql {

struct SourcePos {
  std::size_t offset = 0;
  int line = 1;
  int column = 1;
};

// What an expression yields, as the type pass sees it.
// Decimal: exact, of the precision and scale its size carries (Decimals.h); in SQLite its text.
enum class ValueType { Unknown, Null, Bool, Int, Float, Currency, DateTime, Text, Bytes, Decimal };

struct ExprType {
  ValueType type = ValueType::Unknown;
  FieldKind kind = FieldKind::WideString;  // field kind a result column of this expression gets
  int size = 0;  // characters or bytes; for BCD kinds money, smallmoney or a decimal's shape (Decimals.h)
};

struct Select;
struct TableRef;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Literal,   // value
    Column,    // qualifier.name
    Star,      // * or qualifier.* (only inside COUNT(*) and select lists)
    Unary,     // op: "-", "+", "NOT"
    Binary,    // op: "+", "-", "*", "/", "\\", "MOD", "%", "&", "=", "<>", "<", "<=", ">", ">=", "AND", "OR"
    Between,   // args: value, low, high; negated
    InList,    // args: value, items…; negated
    InSelect,  // args: value; subquery; negated
    Like,      // args: value, pattern[, escape]; negated
    IsNull,    // args: value; negated for IS NOT NULL
    Call,      // name(args); star for COUNT(*); distinct for COUNT(DISTINCT x)
    Case,      // args: [operand] when, then, … [else]; hasOperand, hasElse
    Cast,      // CAST(x AS type) / CONVERT(type, x[, style]): typeName, typeArgs, args
    Subquery,  // scalar subquery
    Exists,    // EXISTS (subquery); negated
    Variable,  // @name (T-SQL)
    Convert,   // inserted by the type pass: args[0] converted to `type`
  };

  Kind kind;
  SourcePos pos;
  std::string text;  // operator, function name, column name, variable name, cast type name
  std::string qualifier;
  Variant value;
  std::vector<ExprPtr> args;
  std::unique_ptr<Select> subquery;
  bool negated = false;
  bool star = false;
  bool distinct = false;
  bool hasOperand = false;
  bool hasElse = false;
  std::vector<std::string> typeArgs;  // cast/convert type arguments ("10", "max")
  bool literalIsWide = false;          // N'…' in T-SQL, every string in Access
  std::string numberText;              // a number literal with a fraction or exponent, as written
  std::string collation;               // T-SQL: expr COLLATE name

  // Filled by the type pass.
  ExprType type;
  const CatalogColumn* column = nullptr;
  const TableRef* source = nullptr;  // which FROM entry a column resolved to

  explicit Expr(Kind k, SourcePos p = {}) : kind(k), pos(p) {}
};

struct SelectItem {
  ExprPtr expr;  // null for * and t.*
  bool star = false;
  std::string starQualifier;
  std::string alias;
  SourcePos pos;
  std::string outputName;  // filled by the type pass: alias, column name, or the engine's name for an expression
};

struct TableRef {
  enum class Join { None, Inner, Left, Right, Cross };
  std::string schema;  // "dbo" in [dbo].[t]; kept only to be ignored
  std::string name;
  std::string alias;
  std::unique_ptr<Select> derived;  // (SELECT …) AS alias
  Join join = Join::None;           // how this entry joins the ones before it
  ExprPtr on;
  SourcePos pos;
  // Filled by the type pass.
  const CatalogTable* table = nullptr;
  std::unique_ptr<CatalogTable> derivedTable;
  std::string sqlAlias;
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct Select {
  bool distinct = false;
  // Jet's DISTINCTROW: duplicate source records left out. Over one table it does nothing; otherwise it is read
  // as DISTINCT.
  bool distinctRow = false;
  std::optional<std::int64_t> top;
  bool topPercent = false;
  std::vector<SelectItem> items;
  std::vector<TableRef> from;
  ExprPtr where;
  std::vector<ExprPtr> groupBy;
  ExprPtr having;
  std::vector<OrderItem> orderBy;
  SourcePos pos;
  bool aggregate = false;  // filled by the type pass: an aggregate appears in the select list or HAVING
};

struct TypeName {
  std::string name;               // upper-cased words joined by one blank: "DOUBLE PRECISION"
  std::vector<std::string> args;  // "255", "18", "4", "MAX"
  SourcePos pos;
};

struct ColumnDef {
  std::string name;
  TypeName type;
  bool identity = false;
  std::int64_t identitySeed = 1;
  std::int64_t identityStep = 1;
  std::optional<bool> notNull;  // NULL / NOT NULL as written
  bool primaryKey = false;
  std::string keyName;  // CONSTRAINT name before PRIMARY KEY / UNIQUE
  bool unique = false;
  ExprPtr defaultExpr;
  std::string defaultText;  // the default as written, without the DEFAULT keyword
  std::string defaultName;  // CONSTRAINT name before DEFAULT
  std::string collation;    // T-SQL COLLATE name; empty: the server's default
  SourcePos pos;
};

struct TableConstraint {
  enum class Kind { PrimaryKey, Unique, ForeignKey, Index };  // Index: CREATE INDEX without UNIQUE
  Kind kind = Kind::PrimaryKey;
  std::string name;
  std::vector<std::string> columns;
  std::vector<bool> descending;  // per column, CREATE INDEX only
  std::string refTable;          // FOREIGN KEY … REFERENCES refTable (refColumns)
  std::vector<std::string> refColumns;
  bool cascadeDelete = false;
  bool cascadeUpdate = false;
  SourcePos pos;
};

struct Assignment {
  std::string column;
  ExprPtr value;
  SourcePos pos;
};

struct Statement {
  enum class Kind {
    Select,
    Insert,
    Update,
    Delete,
    CreateTable,
    AlterTableAdd,
    DropTable,
    DropView,
    CreateView,
    CreateDatabase,
    CreateRoutine,  // CREATE FUNCTION / CREATE PROCEDURE: kept as text
    SetIdentityInsert,  // SET IDENTITY_INSERT table ON|OFF
    CreateIndex,        // CREATE [UNIQUE] INDEX: constraints[0] (Unique or Index) on table `name`
    AlterColumn,        // ALTER TABLE … ALTER COLUMN: columnDefs[0]
    AddDefault,         // ALTER TABLE … ADD [CONSTRAINT name] DEFAULT expr FOR column: columnDefs[0]
    DropConstraint,     // ALTER TABLE … DROP CONSTRAINT name: constraints[0].name
  };
  Kind kind = Kind::Select;
  SourcePos pos;

  std::unique_ptr<Select> select;  // Select, CreateView, INSERT … SELECT

  // Insert, Update, Delete, CreateTable, AlterTableAdd, DropTable, views, databases, routines
  std::string name;
  std::string schema;
  SourcePos namePos;
  std::vector<std::string> columns;               // INSERT column list
  std::vector<std::vector<ExprPtr>> rows;         // INSERT VALUES rows
  std::vector<Assignment> assignments;            // UPDATE SET
  ExprPtr where;                                  // UPDATE, DELETE
  std::vector<ColumnDef> columnDefs;              // CREATE TABLE, ALTER TABLE ADD
  std::vector<TableConstraint> constraints;       // CREATE TABLE, ALTER TABLE ADD CONSTRAINT
  std::string routineType;                        // "FUNCTION" or "PROCEDURE"
  std::string text;                               // the statement's own text (routines, views)
  bool on = false;                                // SET IDENTITY_INSERT … ON
};

}  // namespace vt::db::sql
