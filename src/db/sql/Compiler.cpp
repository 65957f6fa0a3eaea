#include "db/sql/Compiler.h"

#include <set>

#include "db/Error.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Decimals.h"
#include "db/sql/Generator.h"
#include "db/sql/Lexer.h"
#include "db/sql/Parser.h"
#include "db/sql/TypePass.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

// The one table an UPDATE or DELETE writes, under the alias u0, as its values and condition see it.
struct WriteScope {
  TableRef ref;
  TypePass::Scope scope;
  WriteScope(const std::string& name, const CatalogTable& table) {
    ref.name = name;
    ref.table = &table;
    ref.sqlAlias = "u0";
    scope.entries.push_back(&ref);
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
};

// " WHERE …" with the condition checked in the write's scope; empty without a condition.
std::string WhereSql(ExprPtr& where, TypePass& pass, const WriteScope& w, Generator& gen) {
  if (!where) return "";
  pass.CheckExpr(where, &w.scope);
  return " WHERE " + gen.ExprSql(*where);
}

}  // namespace

std::vector<Statement> Compiler::Parse(const std::string& sql) const { return sql::Parse(sql, dialect_); }

CompiledSelect Compiler::CompileSelect(Select& select) {
  TypePass pass(dialect_, catalog_);
  pass.CheckSelect(select);
  CompiledSelect out;
  for (const SelectItem& item : select.items) {
    ColumnInfo c;
    c.name = item.outputName;
    c.kind = item.expr->type.kind;
    c.size = item.expr->type.size;
    if (item.expr->kind == Expr::Kind::Column && item.expr->column != nullptr) {
      c.nullable = item.expr->column->nullable;
      c.precision = item.expr->column->precision;
      c.scale = item.expr->column->scale;
      c.complex = item.expr->column->complex;
    }
    if (c.precision == 0 && item.expr->type.type == ValueType::Decimal) {
      // The engines' decimals carry their shape in the size; callers read it as precision and scale.
      const DecimalShape shape = ShapeOfSize(c.size);
      c.precision = shape.precision;
      c.scale = shape.scale;
    }
    out.columns.push_back(c);
  }
  if (select.from.size() == 1 && !select.from[0].derived && !select.from[0].table->view &&
      !select.from[0].table->system && select.from[0].table->hasRowid && !select.aggregate && !select.distinct &&
      select.groupBy.empty()) {
    out.updatableTable = select.from[0].table->name;
    out.rowid = true;
  }
  Generator gen(dialect_, catalog_);
  out.sql = gen.SelectSql(select, out.rowid);
  return out;
}

std::string Compiler::CompileWrite(Statement& s) {
  switch (s.kind) {
    case Statement::Kind::Insert:
      return CompileInsert(s);
    case Statement::Kind::Update:
      return CompileUpdate(s);
    case Statement::Kind::Delete:
      return CompileDelete(s);
    default:
      throw DbError("内部错误: 不是写入语句");
  }
}

const CatalogTable& Compiler::WritableTable(const Statement& s) {
  TypePass pass(dialect_, catalog_);
  const CatalogTable& t = pass.RequireTable(s.name, s.namePos);
  if (t.view || t.system) {
    pass.Fail(s.namePos, "不能更改 '" + t.name + "' 的行: 它是" + (t.view ? "视图" : "系统表"));
  }
  return t;
}

bool Compiler::HasDefault(const CatalogColumn& column) const {
  return !column.defaultText.empty() || (dialect_.IsAccess() && column.kind == FieldKind::Boolean);
}

std::string Compiler::DefaultSql(const CatalogColumn& column) {
  // A Jet Yes/No column without a default starts as No.
  if (column.defaultText.empty()) return HasDefault(column) ? "0" : "NULL";
  ExprPtr e = ParseExpression(column.defaultText, dialect_);
  TypePass pass(dialect_, catalog_);
  pass.CheckExpr(e, nullptr);
  // An empty text as the default of a date leaves new rows without a date.
  if (ValueTypeOf(column.kind) == ValueType::DateTime && e->kind == Expr::Kind::Literal &&
      e->value.type() == Variant::Type::Text && e->value.get<std::string>()->empty()) {
    return "NULL";
  }
  pass.CoerceToColumn(e, column);
  Generator gen(dialect_, catalog_);
  return gen.StoredSql(*e, column.kind);
}

void Compiler::CheckDefault(const ColumnDef& def, const CatalogColumn& column) {
  if (def.defaultText.empty()) return;
  try {
    DefaultSql(column);
  } catch (const DbError& e) {
    throw DbError("列 '" + column.name + "' 的默认值 " + def.defaultText + " 有误: " + e.what());
  }
}

void Compiler::SetIdentityInsert(const CatalogTable& table, bool on) {
  bool hasIdentity = false;
  for (const CatalogColumn& c : table.columns) hasIdentity = hasIdentity || c.identity;
  if (!hasIdentity || table.view) throw DbError("表 '" + table.name + "' 没有标识属性。无法执行 SET 操作。");
  const bool same = SameName(identityInsert_, table.name);
  if (on && !identityInsert_.empty() && !same) {
    throw DbError("表 '" + identityInsert_ + "' 的 IDENTITY_INSERT 已为 ON。无法对表 '" + table.name +
                  "' 执行 SET 操作。");
  }
  if (on)
    identityInsert_ = table.name;
  else if (same)
    identityInsert_.clear();
}

void Compiler::CheckIdentityTargets(const CatalogTable& t, const std::vector<const CatalogColumn*>& targets,
                                    bool columnList) const {
  if (dialect_.IsAccess()) return;  // Jet takes explicit Counter values as they come
  const bool on = !identityInsert_.empty() && SameName(identityInsert_, t.name);
  bool identityGiven = false;
  for (const CatalogColumn* c : targets) identityGiven = identityGiven || c->identity;
  if (identityGiven && !on)
    throw DbError("当 IDENTITY_INSERT 设置为 OFF 时, 不能为表 '" + t.name + "' 中的标识列插入显式值");
  if (on && !columnList)
    throw DbError("仅当使用了列列表并且 IDENTITY_INSERT 为 ON 时，才能为表 '" + t.name + "' 中的标识列指定显式值。");
  if (on && !identityGiven)
    throw DbError("当 IDENTITY_INSERT 设置为 ON 时，必须为表 '" + t.name + "' 中的标识列指定显式值。");
}

std::string Compiler::CompileInsert(Statement& s) {
  const CatalogTable& t = WritableTable(s);
  TypePass pass(dialect_, catalog_);
  std::vector<const CatalogColumn*> targets;
  if (s.columns.empty()) {
    for (const CatalogColumn& c : t.columns) {
      if (c.identity && !dialect_.IsAccess()) continue;
      targets.push_back(&c);
    }
    if (s.rows.size() == 1 && s.rows[0].empty() && !s.select) targets.clear();  // DEFAULT VALUES
  } else {
    for (const std::string& name : s.columns) {
      const CatalogColumn* c = t.Find(name);
      if (c == nullptr) pass.Fail(s.namePos, "列名 '" + name + "' 无效");
      for (const CatalogColumn* seen : targets)
        if (seen == c) pass.Fail(s.namePos, "列名 '" + name + "' 在 INSERT 中出现了不止一次");
      targets.push_back(c);
    }
  }
  try {
    CheckIdentityTargets(t, targets, !s.columns.empty());
  } catch (const DbError& e) {
    pass.Fail(s.namePos, e.what());
  }
  std::vector<const CatalogColumn*> defaults;
  for (const CatalogColumn& c : t.columns) {
    bool listed = false;
    for (const CatalogColumn* x : targets) listed = listed || x == &c;
    if (!listed && HasDefault(c)) defaults.push_back(&c);
  }
  Generator gen(dialect_, catalog_);
  std::string sql = "INSERT INTO " + t.source;
  if (targets.empty() && defaults.empty()) {
    if (s.select || (!s.rows.empty() && !s.rows[0].empty())) pass.Fail(s.pos, "INSERT 的值多于列");
    return sql + " DEFAULT VALUES";
  }
  sql += " (";
  bool first = true;
  for (const CatalogColumn* c : targets) {
    sql += (first ? "" : ", ") + Generator::QuoteName(c->name);
    first = false;
  }
  for (const CatalogColumn* c : defaults) {
    sql += (first ? "" : ", ") + Generator::QuoteName(c->name);
    first = false;
  }
  sql += ")";
  std::string defaultValues;
  for (const CatalogColumn* c : defaults) defaultValues += ", " + DefaultSql(*c);
  if (s.select) {
    pass.CheckSelect(*s.select);
    if (s.select->items.size() != targets.size()) {
      pass.Fail(s.pos, "INSERT 语句中列的数目与 SELECT 子句中值的数目不一致");
    }
    for (std::size_t i = 0; i < targets.size(); ++i) pass.CoerceToColumn(s.select->items[i].expr, *targets[i]);
    std::string inner = gen.SelectSql(*s.select);
    if (targets.empty()) return sql + " SELECT " + defaultValues.substr(2) + " FROM (" + inner + ")";
    return sql + " SELECT *" + defaultValues + " FROM (" + inner + ")";
  }
  sql += " VALUES ";
  for (std::size_t r = 0; r < s.rows.size(); ++r) {
    auto& row = s.rows[r];
    if (row.size() != targets.size()) {
      pass.Fail(s.pos, "INSERT 语句中列的数目与 VALUES 子句中值的数目不一致");
    }
    sql += r ? ", (" : "(";
    for (std::size_t i = 0; i < row.size(); ++i) {
      pass.CheckExpr(row[i], nullptr);
      pass.CoerceToColumn(row[i], *targets[i]);
      sql += (i ? ", " : "") + gen.StoredSql(*row[i], targets[i]->kind);
    }
    if (row.empty()) {
      sql += defaultValues.substr(2);
    } else {
      sql += defaultValues;
    }
    sql += ")";
  }
  return sql;
}

std::string Compiler::CompileUpdate(Statement& s) {
  const CatalogTable& t = WritableTable(s);
  TypePass pass(dialect_, catalog_);
  WriteScope w(t.name, t);
  Generator gen(dialect_, catalog_);
  std::string sql = "UPDATE " + t.source + " AS u0 SET ";
  std::set<const CatalogColumn*> seen;
  for (std::size_t i = 0; i < s.assignments.size(); ++i) {
    Assignment& a = s.assignments[i];
    const CatalogColumn* c = t.Find(a.column);
    if (c == nullptr) pass.Fail(a.pos, "列名 '" + a.column + "' 无效");
    if (!seen.insert(c).second) pass.Fail(a.pos, "列 '" + c->name + "' 在 SET 中出现了不止一次");
    if (c->identity) pass.Fail(a.pos, "无法更新标识列 '" + c->name + "'");
    pass.CheckExpr(a.value, &w.scope);
    pass.CoerceToColumn(a.value, *c);
    sql += (i ? ", " : "") + Generator::QuoteName(c->name) + " = " + gen.StoredSql(*a.value, c->kind);
  }
  return sql + WhereSql(s.where, pass, w, gen);
}

std::string Compiler::CompileDelete(Statement& s) {
  TypePass pass(dialect_, catalog_);
  const CatalogTable& t = pass.RequireTable(s.name, s.namePos);
  if (t.view) return CompileDeleteThroughView(s, t);
  WritableTable(s);
  WriteScope w(t.name, t);
  Generator gen(dialect_, catalog_);
  return "DELETE FROM " + t.source + " AS u0" + WhereSql(s.where, pass, w, gen);
}

// Both engines delete through a view that reads one table without grouping: the rows of the table that
// the view shows (and the condition selects) go.
std::string Compiler::CompileDeleteThroughView(Statement& s, const CatalogTable& view) {
  TypePass pass(dialect_, catalog_);
  std::vector<Statement> def;
  try {
    def = sql::Parse(view.definition, dialect_);
  } catch (const DbError&) {
    def.clear();
  }
  Select* select = def.size() == 1 && def[0].kind == Statement::Kind::Select ? def[0].select.get() : nullptr;
  if (select != nullptr) pass.CheckSelect(*select);
  if (select == nullptr || !select->unionParts.empty() || select->from.size() != 1 || select->from[0].derived ||
      select->from[0].table->view || select->from[0].table->system || select->aggregate || select->distinct ||
      !select->groupBy.empty() || select->top) {
    pass.Fail(s.namePos, "不能通过视图 '" + view.name + "' 删除行: 视图不是只读取一个表的简单查询");
  }
  const CatalogTable& base = *select->from[0].table;
  Generator gen(dialect_, catalog_);
  std::string inner = gen.SelectSql(*select, true);
  WriteScope w(view.name, view);
  return "DELETE FROM " + base.source + " WHERE " + base.RowidName() + " IN (SELECT u0.\"vt__rowid\" FROM (" + inner +
         ") AS u0" + WhereSql(s.where, pass, w, gen) + ")";
}

}  // namespace vt::db::sql
