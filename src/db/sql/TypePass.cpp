#include "db/sql/TypePass.h"

#include <limits>

#include "db/Error.h"
#include "db/sql/Calendar.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Dialect.h"
#include "db/sql/Lexer.h"
#include "db/sql/Library.h"
#include "text/Encoding.h"

namespace vt::db::sql {

bool IsNumeric(ValueType t) {
  return t == ValueType::Int || t == ValueType::Float || t == ValueType::Currency || t == ValueType::Bool ||
         t == ValueType::Decimal;
}

namespace {

// The T-SQL type name of a field kind, as the server's messages write it.
const char* SqlServerTypeName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Memo:
      return "text";
    case FieldKind::WideString:
      return "nvarchar";
    case FieldKind::Integer:
    case FieldKind::AutoInc:
      return "int";
    case FieldKind::Largeint:
      return "bigint";
    case FieldKind::Smallint:
      return "smallint";
    case FieldKind::Float:
      return "float";
    case FieldKind::BCD:
      return "money";
    case FieldKind::DateTime:
      return "datetime";
    case FieldKind::Boolean:
      return "bit";
    case FieldKind::Blob:
      return "image";
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
      return "varbinary";
    default:
      return "varchar";
  }
}

// Of the two operand types, the one the result has: float, then decimal, then money, then integers.
ValueType Wider(ValueType a, ValueType b) {
  if (a == ValueType::Null || a == ValueType::Unknown) return b == ValueType::Bool ? ValueType::Int : b;
  if (b == ValueType::Null || b == ValueType::Unknown) return a == ValueType::Bool ? ValueType::Int : a;
  if (a == ValueType::Float || b == ValueType::Float) return ValueType::Float;
  if (a == ValueType::Decimal || b == ValueType::Decimal) return ValueType::Decimal;
  if (a == ValueType::Currency || b == ValueType::Currency) return ValueType::Currency;
  return ValueType::Int;
}

bool Known(ValueType t) { return t != ValueType::Null && t != ValueType::Unknown; }

// The decimal shape an operand has in decimal arithmetic: its own, or that of its type (int is
// decimal(10,0), money decimal(19,4)); an integer literal has just its digits.
DecimalShape ShapeOf(const Expr& e) {
  const ExprType& t = e.type;
  switch (t.type) {
    case ValueType::Decimal:
      return ShapeOfSize(t.size);
    case ValueType::Currency:
      return t.size == kSmallMoneySize ? DecimalShape{10, 4} : DecimalShape{19, 4};
    case ValueType::Int: {
      if (e.kind == Expr::Kind::Literal && e.value.type() == Variant::Type::Int) {
        const std::string digits = std::to_string(*e.value.get<std::int64_t>());
        return {static_cast<int>(digits.size()) - (digits[0] == '-' ? 1 : 0), 0};
      }
      if (t.kind == FieldKind::Largeint) return {19, 0};
      if (t.kind == FieldKind::Smallint) return {t.size == kTinyIntSize ? 3 : 5, 0};
      return {10, 0};
    }
    default:
      return {1, 0};  // bit, NULL
  }
}

}  // namespace

ExprType ChosenType(const std::vector<const Expr*>& choices, const Dialect& dialect) {
  ExprType result;
  result.type = ValueType::Null;
  ValueType widest = ValueType::Null;
  for (const Expr* e : choices) {
    const ExprType& t = e->type;
    if (!Known(t.type)) continue;
    if (!Known(result.type)) {
      result = t;
      // A column's auto-increment is no property of the value chosen.
      if (e->column != nullptr && result.kind == FieldKind::AutoInc) result.kind = FieldKind::Integer;
      widest = t.type;
    } else if (IsNumeric(result.type) && IsNumeric(t.type)) {
      widest = Wider(widest, t.type);
    }
  }
  if (!IsNumeric(result.type)) return result;
  if (widest == ValueType::Decimal) {
    bool any = false;
    DecimalShape shape;
    for (const Expr* e : choices) {
      if (!IsNumeric(e->type.type)) continue;
      shape = any ? ChoiceShape(shape, ShapeOf(*e)) : ShapeOf(*e);
      any = true;
    }
    return {ValueType::Decimal, FieldKind::BCD, DecimalSize(shape)};
  }
  if (widest != result.type) return {widest, KindOfValue(widest, dialect), 0};
  return result;
}

namespace {

bool SameEntryName(const TableRef& r, const std::string& qualifier) {
  if (!r.alias.empty()) return SameName(r.alias, qualifier);
  return SameName(r.name, qualifier);
}

}  // namespace

void TypePass::Fail(const SourcePos& pos, const std::string& what) const {
  throw DbError(what + " (" + PlaceText(pos) + ")");
}

const CatalogTable& TypePass::RequireTable(const std::string& name, const SourcePos& pos) {
  const CatalogTable* t = catalog_.FindTable(name);
  if (t == nullptr) {
    if (dialect_.IsAccess()) Fail(pos, "Microsoft Jet 数据库引擎找不到输入表或查询 '" + name + "'");
    Fail(pos, "对象名 '" + name + "' 无效");
  }
  return *t;
}

void TypePass::ResolveFrom(Select& select, Scope& scope) {
  for (TableRef& r : select.from) {
    if (r.derived) {
      CheckSelect(*r.derived, scope.outer);
      r.derivedTable = std::make_unique<CatalogTable>();
      r.derivedTable->name = r.alias;
      r.derivedTable->hasRowid = false;
      for (const SelectItem& item : r.derived->items) {
        CatalogColumn c;
        c.name = item.outputName;
        c.kind = item.expr->type.kind;
        c.size = item.expr->type.size;
        r.derivedTable->columns.push_back(c);
      }
      r.table = r.derivedTable.get();
    } else {
      r.table = &RequireTable(r.name, r.pos);
    }
    for (TableRef* other : scope.entries) {
      std::string a = other->alias.empty() ? other->name : other->alias;
      std::string b = r.alias.empty() ? r.name : r.alias;
      if (SameName(a, b)) Fail(r.pos, "FROM 子句中的名称 '" + b + "' 重复, 请使用别名");
    }
    r.sqlAlias = NextAlias();
    scope.entries.push_back(&r);
    if (r.on) {
      CheckExpr(r.on, &scope);
    }
  }
}

void TypePass::CheckSelect(Select& select, const Scope* outer) {
  Select* savedSelect = currentSelect_;
  currentSelect_ = &select;
  Scope scope;
  scope.outer = outer;
  scope.select = &select;
  ResolveFrom(select, scope);

  // Expand * and t.* into the columns in table order.
  std::vector<SelectItem> items;
  for (SelectItem& item : select.items) {
    if (!item.star) {
      items.push_back(std::move(item));
      continue;
    }
    bool any = false;
    for (TableRef* r : scope.entries) {
      if (!item.starQualifier.empty() && !SameEntryName(*r, item.starQualifier)) continue;
      any = true;
      for (const CatalogColumn& c : r->table->columns) {
        SelectItem x;
        x.pos = item.pos;
        x.expr = std::make_unique<Expr>(Expr::Kind::Column, item.pos);
        x.expr->text = c.name;
        x.expr->column = &c;
        x.expr->source = r;
        x.expr->type = {ValueTypeOf(c.kind, c.size), c.kind, c.size};
        items.push_back(std::move(x));
      }
    }
    if (!any) {
      if (scope.entries.empty()) Fail(item.pos, "没有 FROM 子句时不能使用 *");
      Fail(item.pos, "找不到 '" + item.starQualifier + ".*' 所指的表");
    }
  }
  select.items = std::move(items);

  int exprNumber = 1000;
  for (SelectItem& item : select.items) {
    CheckExpr(item.expr, &scope);
    if (!item.alias.empty()) {
      item.outputName = item.alias;
    } else if (item.expr->kind == Expr::Kind::Column) {
      item.outputName = item.expr->text;
      if (item.expr->column != nullptr) item.outputName = item.expr->column->name;
    } else if (dialect_.IsAccess()) {
      item.outputName = "Expr" + std::to_string(exprNumber++);
    }
  }
  if (select.where) {
    CheckExpr(select.where, &scope);
  }
  for (ExprPtr& g : select.groupBy) CheckExpr(g, &scope);
  if (select.having) {
    CheckExpr(select.having, &scope);
  }
  for (OrderItem& o : select.orderBy) {
    // ORDER BY may name a select-list alias (T-SQL) when no column has that name.
    if (o.expr->kind == Expr::Kind::Column && o.expr->qualifier.empty()) {
      bool isColumn = false;
      for (const Scope* s = &scope; s && !isColumn; s = s->outer)
        for (TableRef* r : s->entries) isColumn = isColumn || r->table->Find(o.expr->text) != nullptr;
      if (!isColumn) {
        for (SelectItem& item : select.items) {
          if (!item.outputName.empty() && SameName(item.outputName, o.expr->text)) {
            o.expr->type = item.expr->type;
            o.expr->column = nullptr;
            o.expr->source = nullptr;
            o.expr->qualifier = "\x01alias";
            o.expr->text = item.outputName;
            break;
          }
        }
        if (o.expr->qualifier == "\x01alias") continue;
      }
    }
    CheckExpr(o.expr, &scope);
  }
  if (select.top && *select.top < 0) Fail(select.pos, "TOP 的值不能为负");
  currentSelect_ = savedSelect;
}

void TypePass::ResolveColumn(Expr& e, const Scope* scope) {
  for (const Scope* s = scope; s != nullptr; s = s->outer) {
    const CatalogColumn* found = nullptr;
    TableRef* foundIn = nullptr;
    for (TableRef* r : s->entries) {
      if (!e.qualifier.empty() && !SameEntryName(*r, e.qualifier)) continue;
      const CatalogColumn* c = r->table->Find(e.text);
      if (c == nullptr) continue;
      if (found != nullptr) Fail(e.pos, "列名 '" + e.text + "' 不明确");
      found = c;
      foundIn = r;
    }
    if (found != nullptr) {
      e.column = found;
      e.source = foundIn;
      e.type = {ValueTypeOf(found->kind, found->size), found->kind, found->size};
      return;
    }
  }
  std::string full = e.qualifier.empty() ? e.text : e.qualifier + "." + e.text;
  if (dialect_.IsAccess()) Fail(e.pos, "列名 '" + full + "' 无效 (Jet 会把它当作没有指定值的参数)");
  Fail(e.pos, "列名 '" + full + "' 无效");
}

void TypePass::CoerceTo(ExprPtr& value, ValueType type, FieldKind kind, int size) {
  if (value->type.type == type || value->type.type == ValueType::Null) return;
  if (type == ValueType::Decimal && value->kind == Expr::Kind::Literal && value->value.type() == Variant::Type::Text) {
    // A text compared with a decimal is read as a number of its own digits, not cut to the other's scale.
    Decimal d;
    if (!Decimal::FromText(*value->value.get<std::string>(), d))
      Fail(value->pos, "数据类型不匹配: 不能把 '" + value->value.AsText() + "' 转换为 numeric");
    value->value = Variant(d);
    value->type = {ValueType::Decimal, FieldKind::BCD, DecimalSize({d.precision, d.scale})};
    return;
  }
  if (value->kind == Expr::Kind::Literal) {
    try {
      const bool exact = (type == ValueType::Currency || type == ValueType::Decimal) && !value->numberText.empty();
      value->value = FromStorage(ToStorage(exact ? Variant(value->numberText) : value->value, kind, size, dialect_, ""),
                                 kind, size);
    } catch (const DbError&) {
      Fail(value->pos, "数据类型不匹配: 不能把 " + std::string(value->value.type() == Variant::Type::Text ? "'" : "") +
                           value->value.AsText() + (value->value.type() == Variant::Type::Text ? "'" : "") +
                           " 转换为 " + FieldKindName(kind));
    }
    value->type = {type, kind, size};
    return;
  }
  auto conv = std::make_unique<Expr>(Expr::Kind::Convert, value->pos);
  conv->type = {type, kind, size};
  conv->args.push_back(std::move(value));
  value = std::move(conv);
}

void TypePass::CoerceToColumn(ExprPtr& value, const CatalogColumn& column) {
  ValueType target = ValueTypeOf(column.kind, column.size);
  if (value->kind == Expr::Kind::Literal) {
    // A number written with a fraction goes into money and decimals exactly as written, not through a double.
    const bool exact = (target == ValueType::Currency || target == ValueType::Decimal) && !value->numberText.empty();
    Variant stored = ToStorage(exact ? Variant(value->numberText) : value->value, column.kind, column.size, dialect_,
                               column.name);
    value->value = FromStorage(stored, column.kind, column.size);
    value->type = {target, column.kind, column.size};
    return;
  }
  if (value->type.type == ValueType::Null) return;
  bool sameStorage = value->type.type == target || (target == ValueType::Float && value->type.type == ValueType::Int);
  bool needsCheck = (target == ValueType::Text || target == ValueType::Bytes) && column.size > 0;
  if (column.kind == FieldKind::Smallint || column.kind == FieldKind::Integer) needsCheck = true;
  // Decimals are held to the column's precision and scale, smallmoney to its range.
  if (target == ValueType::Decimal && value->type.size != column.size) needsCheck = true;
  if (target == ValueType::Currency && column.size == kSmallMoneySize) needsCheck = true;
  if (target == ValueType::Bool && value->type.type == ValueType::Bool) needsCheck = true;  // 1 → -1 on Access
  if (sameStorage && !needsCheck) return;
  auto conv = std::make_unique<Expr>(Expr::Kind::Convert, value->pos);
  conv->type = {target, column.kind, column.size};
  conv->column = &column;
  conv->args.push_back(std::move(value));
  value = std::move(conv);
}

void TypePass::CheckComparable(ExprPtr& a, ExprPtr& b) {
  ValueType ta = a->type.type, tb = b->type.type;
  if (!Known(ta) || !Known(tb) || ta == tb) return;
  if (ta == ValueType::DateTime && tb == ValueType::Text) return CoerceTo(b, ValueType::DateTime, FieldKind::DateTime);
  if (tb == ValueType::DateTime && ta == ValueType::Text) return CoerceTo(a, ValueType::DateTime, FieldKind::DateTime);
  // T-SQL compares a number with a datetime as a datetime (days from 1900-01-01); Access compares serials.
  if (!dialect_.IsAccess() && ta == ValueType::DateTime && IsNumeric(tb)) {
    return CoerceTo(b, ValueType::DateTime, FieldKind::DateTime);
  }
  if (!dialect_.IsAccess() && tb == ValueType::DateTime && IsNumeric(ta)) {
    return CoerceTo(a, ValueType::DateTime, FieldKind::DateTime);
  }
  if (IsNumeric(ta) && tb == ValueType::Text) {
    if (dialect_.IsAccess() && b->kind == Expr::Kind::Literal) Fail(b->pos, "标准表达式中数据类型不匹配");
    if (!dialect_.IsAccess()) CoerceTo(b, ta == ValueType::Bool ? ValueType::Int : ta, a->type.kind, a->type.size);
    return;
  }
  if (IsNumeric(tb) && ta == ValueType::Text) {
    if (dialect_.IsAccess() && a->kind == Expr::Kind::Literal) Fail(a->pos, "标准表达式中数据类型不匹配");
    if (!dialect_.IsAccess()) CoerceTo(a, tb == ValueType::Bool ? ValueType::Int : tb, b->type.kind, b->type.size);
    return;
  }
}

void TypePass::CheckBinary(ExprPtr& ep) {
  CheckArithmetic(ep);
  Expr& d = *ep;
  const bool arithmetic = d.text == "+" || d.text == "-" || d.text == "*" || d.text == "/" || d.text == "MOD";
  if (arithmetic && d.type.type == ValueType::Decimal) {
    d.type.size = DecimalSize(ResultShape(d.text == "MOD" ? '%' : d.text[0], ShapeOf(*d.args[0]), ShapeOf(*d.args[1])));
    return;
  }
  // smallmoney with smallmoney or an integer is smallmoney; with money, money.
  auto money = [](const Expr& x) { return x.type.type == ValueType::Currency && x.type.size != kSmallMoneySize; };
  auto small = [](const Expr& x) { return x.type.type == ValueType::Currency && x.type.size == kSmallMoneySize; };
  if (arithmetic && d.type.type == ValueType::Currency && !money(*d.args[0]) && !money(*d.args[1]) &&
      (small(*d.args[0]) || small(*d.args[1])))
    d.type.size = kSmallMoneySize;
  // T-SQL integer arithmetic is bigint when an operand is (a literal beyond int counts as one), else int;
  // the generator checks the result against that type's range.
  Expr& e = *ep;
  if (!dialect_.IsAccess() && e.type.type == ValueType::Int && (e.text == "+" || e.text == "-" || e.text == "*")) {
    auto wide = [](const Expr& x) {
      if (x.type.kind == FieldKind::Largeint) return true;
      const std::int64_t* i = x.kind == Expr::Kind::Literal ? x.value.get<std::int64_t>() : nullptr;
      return i != nullptr && (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max());
    };
    if (wide(*e.args[0]) || wide(*e.args[1])) e.type.kind = FieldKind::Largeint;
  }
}

void TypePass::CheckArithmetic(ExprPtr& ep) {
  Expr& e = *ep;
  ExprPtr& a = e.args[0];
  ExprPtr& b = e.args[1];
  ValueType ta = a->type.type, tb = b->type.type;
  const std::string& op = e.text;
  auto set = [&](ValueType t) { e.type = {t, KindOfValue(t, dialect_), 0}; };
  if (op == "AND" || op == "OR") return set(ValueType::Bool);
  if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    // T-SQL compares text and ntext values (a column, or ISNULL(col, '…') of one) only with LIKE and IS NULL.
    if (!dialect_.IsAccess() && (a->type.kind == FieldKind::Memo || b->type.kind == FieldKind::Memo)) {
      static const std::pair<const char*, const char*> kNames[] = {
          {"=", "equal to"},   {"<>", "not equal to"},         {"<", "less than"},
          {"<=", "less than or equal to"}, {">", "greater than"}, {">=", "greater than or equal to"}};
      const char* name = "";
      for (const auto& [symbol, words] : kNames)
        if (op == symbol) name = words;
      Fail(e.pos, std::string("数据类型 ") + SqlServerTypeName(a->type.kind) + " 和 " +
                      SqlServerTypeName(b->type.kind) + " 在 " + name + " 运算符中不兼容。");
    }
    CheckComparable(a, b);
    return set(ValueType::Bool);
  }
  if (op == "&") return set(ValueType::Text);
  if (ta == ValueType::Bytes || tb == ValueType::Bytes) Fail(e.pos, "运算符 '" + op + "' 不能用于二进制数据");
  if ((op == "+" || op == "-") && !dialect_.IsAccess()) {
    // T-SQL: a text added to or subtracted from a datetime is read as one.
    if (ta == ValueType::DateTime && tb == ValueType::Text) CoerceTo(b, ValueType::DateTime, FieldKind::DateTime);
    if (tb == ValueType::DateTime && ta == ValueType::Text) CoerceTo(a, ValueType::DateTime, FieldKind::DateTime);
    ta = a->type.type;
    tb = b->type.type;
    if (ta == ValueType::DateTime && tb == ValueType::DateTime) return set(ValueType::DateTime);
  }
  if (op != "+") {
    // Arithmetic reads a text operand as a number; a text that is none fails.
    if (ta == ValueType::Text) CoerceTo(a, ValueType::Float, FieldKind::Float);
    if (tb == ValueType::Text) CoerceTo(b, ValueType::Float, FieldKind::Float);
    ta = a->type.type;
    tb = b->type.type;
  }
  if (op == "+") {
    if (ta == ValueType::Text && tb == ValueType::Text) return set(ValueType::Text);
    if ((ta == ValueType::Text && !Known(tb)) || (tb == ValueType::Text && !Known(ta))) return set(ValueType::Text);
    if (ta == ValueType::DateTime && tb != ValueType::DateTime) return set(ValueType::DateTime);
    if (tb == ValueType::DateTime && ta != ValueType::DateTime) return set(ValueType::DateTime);
    if (ta == ValueType::Text || tb == ValueType::Text) {
      if (!dialect_.IsAccess()) {
        // T-SQL: a text added to a number is read as that number.
        if (ta == ValueType::Text) CoerceTo(a, tb == ValueType::Bool ? ValueType::Int : tb, b->type.kind, b->type.size);
        if (tb == ValueType::Text) CoerceTo(b, ta == ValueType::Bool ? ValueType::Int : ta, a->type.kind, a->type.size);
        return set(Wider(a->type.type, b->type.type));
      }
      // Jet adds a text to a number as a number.
      if (ta == ValueType::Text) CoerceTo(a, ValueType::Float, FieldKind::Float);
      if (tb == ValueType::Text) CoerceTo(b, ValueType::Float, FieldKind::Float);
      return set(ValueType::Float);
    }
    return set(Wider(ta, tb));
  }
  if (op == "-") {
    if (ta == ValueType::DateTime && tb == ValueType::DateTime) return set(ValueType::Float);
    if (ta == ValueType::DateTime) return set(ValueType::DateTime);
    return set(Wider(ta, tb));
  }
  if (op == "*") return set(Wider(ta, tb));
  if (op == "/") {
    if (dialect_.IsAccess()) return set(ValueType::Float);
    return set(Wider(ta, tb));
  }
  // T-SQL % keeps the operands' type (7.5 % 2 is 1.5; of decimals a decimal); Jet's Mod and \ work on whole
  // numbers.
  if (op == "MOD" && !dialect_.IsAccess()) return set(Wider(ta, tb));
  if (op == "\\" || op == "MOD") return set(ValueType::Int);
  Fail(e.pos, "不支持的运算符 '" + op + "'");
}

void TypePass::CheckCall(ExprPtr& ep, const Scope* scope) {
  Expr& e = *ep;
  const FunctionDef* f = nullptr;
  if (!e.qualifier.empty()) {
    std::string full = e.qualifier + "." + e.text;
    if (dialect_.IsAccess()) Fail(e.pos, "表达式中有未定义的函数 '" + full + "'");
    if (!SameName(e.qualifier, "dbo") || !catalog_.HasFunction(e.text)) {
      Fail(e.pos, "'" + full + "' 不是可识别的函数名: 找不到列 \"" + e.qualifier + "\" 或用户定义的函数 \"" + full + "\"");
    }
    f = FindNativeRoutine(dialect_.id, e.text);
    if (f == nullptr) Fail(e.pos, "用户定义函数 '" + full + "' 存在, 但本引擎没有它的可执行实现");
  } else {
    f = dialect_.FindFunction(e.text);
  }
  // T-SQL names the date part as a bare word ([day], dd, Quarter …); it is kept as its text.
  if (f != nullptr && !dialect_.IsAccess() && !e.args.empty() &&
      (e.text == "DATEADD" || e.text == "DATEDIFF" || e.text == "DATEPART" || e.text == "DATENAME")) {
    Expr& part = *e.args[0];
    Interval iv;
    if (part.kind != Expr::Kind::Column || !part.qualifier.empty() || !IntervalOf(part.text, false, iv) ||
        (iv == Interval::IsoWeek && (e.text == "DATEADD" || e.text == "DATEDIFF"))) {
      Fail(part.pos, "'" + (part.kind == Expr::Kind::Column ? part.text : std::string("?")) +
                         "' 不是可以识别的 " + e.text + " 选项");
    }
    part.kind = Expr::Kind::Literal;
    part.value = Variant(part.text);
  }
  if (f == nullptr) {
    if (dialect_.IsAccess()) Fail(e.pos, "表达式中有未定义的函数 '" + e.text + "'");
    Fail(e.pos, "'" + e.text + "' 不是可以识别的内置函数名称");
  }
  int n = static_cast<int>(e.args.size());
  if (e.star && std::string(f->name) != "COUNT") Fail(e.pos, "只有 COUNT 可以用 *");
  if (!e.star && (n < f->minArgs || (f->maxArgs >= 0 && n > f->maxArgs))) {
    Fail(e.pos, "函数 '" + e.text + "' 的参数个数不对");
  }
  if (f->aggregate) {
    if (inAggregate_) Fail(e.pos, "聚合函数不能嵌套");
    if (currentSelect_ == nullptr) Fail(e.pos, "此处不能使用聚合函数 '" + e.text + "'");
    currentSelect_->aggregate = true;
    inAggregate_ = true;
  }
  for (ExprPtr& a : e.args) CheckExpr(a, scope);
  if (f->aggregate) inAggregate_ = false;
  e.type = f->typer(e, *this);
}

void TypePass::CheckExpr(ExprPtr& ep, const Scope* scope) {
  if (!ep->collation.empty()) {
    // COLLATE applies to text only.
    std::string collation = std::move(ep->collation);
    ep->collation.clear();
    CheckExpr(ep, scope);
    if (Known(ep->type.type) && ep->type.type != ValueType::Text)
      Fail(ep->pos, std::string("表达式类型 ") + SqlServerTypeName(ep->type.kind) + " 对于 COLLATE 子句无效");
    ep->collation = std::move(collation);
    return;
  }
  Expr& e = *ep;
  switch (e.kind) {
    case Expr::Kind::Literal:
      switch (e.value.type()) {
        case Variant::Type::Null:
          e.type = {ValueType::Null, dialect_.IsAccess() ? FieldKind::WideString : FieldKind::Integer, 0};
          break;
        case Variant::Type::Bool:
          e.type = {ValueType::Bool, FieldKind::Boolean, 0};
          break;
        case Variant::Type::Int:
          e.type = {ValueType::Int, FieldKind::Integer, 0};
          break;
        case Variant::Type::Double:
          e.type = {ValueType::Float, FieldKind::Float, 0};
          break;
        case Variant::Type::Currency:
          e.type = {ValueType::Currency, FieldKind::BCD, 0};
          break;
        case Variant::Type::Decimal: {
          const Decimal& d = *e.value.get<Decimal>();
          e.type = {ValueType::Decimal, FieldKind::BCD, DecimalSize({d.precision, d.scale})};
          break;
        }
        case Variant::Type::DateTime:
          e.type = {ValueType::DateTime, FieldKind::DateTime, 0};
          break;
        case Variant::Type::Text:
          e.type = {ValueType::Text, e.literalIsWide ? FieldKind::WideString : FieldKind::String, 0};
          break;
        case Variant::Type::Bytes:
          e.type = {ValueType::Bytes, FieldKind::VarBytes, 0};
          break;
      }
      return;
    case Expr::Kind::Column:
      if (e.qualifier == "\x01alias") return;
      if (e.column != nullptr) return;
      ResolveColumn(e, scope);
      return;
    case Expr::Kind::Star:
      Fail(e.pos, "此处不能使用 *");
    case Expr::Kind::Unary:
      CheckExpr(e.args[0], scope);
      if (e.text == "NOT") {
        e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      } else {
        ValueType t = e.args[0]->type.type;
        if (t == ValueType::Text || t == ValueType::Bytes) Fail(e.pos, "负号不能用于文本");
        if (t == ValueType::Bool) t = ValueType::Int;
        e.type = {t, KindOfValue(t, dialect_), t == ValueType::Decimal ? e.args[0]->type.size : 0};
        if (t == ValueType::Int && e.args[0]->type.kind == FieldKind::Largeint) e.type.kind = FieldKind::Largeint;
      }
      return;
    case Expr::Kind::Binary:
      CheckExpr(e.args[0], scope);
      CheckExpr(e.args[1], scope);
      CheckBinary(ep);
      return;
    case Expr::Kind::Between:
      for (ExprPtr& a : e.args) CheckExpr(a, scope);
      CheckComparable(e.args[0], e.args[1]);
      CheckComparable(e.args[0], e.args[2]);
      e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      return;
    case Expr::Kind::InList:
      for (ExprPtr& a : e.args) CheckExpr(a, scope);
      for (std::size_t i = 1; i < e.args.size(); ++i) CheckComparable(e.args[0], e.args[i]);
      e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      return;
    case Expr::Kind::InSelect:
    case Expr::Kind::Exists:
    case Expr::Kind::Subquery: {
      if (!e.args.empty()) CheckExpr(e.args[0], scope);
      bool saved = inAggregate_;
      inAggregate_ = false;
      CheckSelect(*e.subquery, scope);
      inAggregate_ = saved;
      if (e.kind != Expr::Kind::Exists && e.subquery->items.size() != 1) {
        Fail(e.pos, "子查询只能返回一列");
      }
      if (e.kind == Expr::Kind::Subquery) {
        e.type = e.subquery->items[0].expr->type;
      } else {
        e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      }
      return;
    }
    case Expr::Kind::Like:
      for (ExprPtr& a : e.args) CheckExpr(a, scope);
      e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      return;
    case Expr::Kind::IsNull:
      CheckExpr(e.args[0], scope);
      e.type = {ValueType::Bool, FieldKind::Boolean, 0};
      return;
    case Expr::Kind::Call:
      CheckCall(ep, scope);
      return;
    case Expr::Kind::Case: {
      for (ExprPtr& a : e.args) CheckExpr(a, scope);
      std::size_t first = e.hasOperand ? 1 : 0;
      std::size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
      std::vector<const Expr*> results;
      for (std::size_t i = first; i + 1 < pairsEnd; i += 2) {
        if (e.hasOperand) CheckComparable(e.args[0], e.args[i]);
        results.push_back(e.args[i + 1].get());
      }
      if (e.hasElse) results.push_back(e.args.back().get());
      e.type = ChosenType(results, dialect_);
      return;
    }
    case Expr::Kind::Cast: {
      CheckExpr(e.args[0], scope);
      TypeName tn;
      tn.name = e.text;
      tn.args = e.typeArgs;
      tn.pos = e.pos;
      ResolvedType rt = ResolveColumnType(tn, dialect_);
      // A text type without a length holds 30 characters here.
      if ((ValueTypeOf(rt.kind) == ValueType::Text || ValueTypeOf(rt.kind) == ValueType::Bytes) &&
          rt.kind != FieldKind::Memo && rt.kind != FieldKind::Blob && e.typeArgs.empty())
        rt.size = 30;
      e.type = {ValueTypeOf(rt.kind, rt.size), rt.kind, rt.size};
      if (e.args.size() > 1) {
        CheckExpr(e.args[1], scope);
        const Expr& style = *e.args[1];
        if (style.kind != Expr::Kind::Literal ||
            (style.value.type() != Variant::Type::Int && style.value.type() != Variant::Type::Null)) {
          Fail(style.pos, "CONVERT 的样式必须是整数常量");
        }
        std::string probe;
        if (e.type.type == ValueType::Text && e.args[0]->type.type == ValueType::DateTime && !style.value.IsNull() &&
            !SqlServerDateText(2.0, static_cast<int>(*style.value.get<std::int64_t>()), probe)) {
          Fail(style.pos, style.value.AsText() + " 不是将 datetime 转换为字符串时的有效样式号");
        }
      }
      // A date written as text is read once, here (datetime2 keeps its fraction, so it is read as it runs).
      if (e.type.type == ValueType::DateTime && e.args[0]->type.type == ValueType::Text &&
          e.args[0]->kind == Expr::Kind::Literal && e.args.size() == 1 && e.type.size != kDateTime2Size) {
        CoerceTo(e.args[0], ValueType::DateTime, FieldKind::DateTime);
      }
      return;
    }
    case Expr::Kind::Variable:
      Fail(e.pos, "不支持在此处使用变量 '@" + e.text + "'");
    case Expr::Kind::Convert:
      return;
  }
}

}  // namespace vt::db::sql
