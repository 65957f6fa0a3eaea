// The function tables: shared defaults, then what each dialect has of its own or does differently.

#include <cstring>

#include "db/sql/ColumnTypes.h"
#include "db/sql/Dialect.h"
#include "db/sql/Generator.h"
#include "db/sql/Library.h"
#include "db/sql/TypePass.h"

namespace vt::db::sql {

namespace {

ExprType Typed(ValueType t, TypePass& pass) { return {t, KindOfValue(t, pass.dialect()), 0}; }

ExprType IntType(Expr&, TypePass& pass) { return Typed(ValueType::Int, pass); }
ExprType BoolType(Expr&, TypePass& pass) { return Typed(ValueType::Bool, pass); }
ExprType DateType(Expr&, TypePass& pass) { return Typed(ValueType::DateTime, pass); }
ExprType TextType(Expr& e, TypePass& pass) {
  ExprType t = Typed(ValueType::Text, pass);
  if (!e.args.empty() && e.args[0]->type.type == ValueType::Text) t.kind = e.args[0]->type.kind;
  if (t.kind == FieldKind::Memo) t.kind = pass.dialect().IsAccess() ? FieldKind::WideString : FieldKind::String;
  return t;
}
ExprType FirstArgType(Expr& e, TypePass& pass) {
  ExprType t = e.args[0]->type;
  if (e.args[0]->column != nullptr && t.kind == FieldKind::AutoInc) t.kind = FieldKind::Integer;
  if (t.type == ValueType::Null || t.type == ValueType::Unknown) return Typed(ValueType::Null, pass);
  return t;
}
ExprType SumType(Expr& e, TypePass& pass) {
  ValueType t = e.args[0]->type.type;
  if (t == ValueType::Int || t == ValueType::Bool) return Typed(ValueType::Int, pass);
  if (t == ValueType::Currency) return Typed(ValueType::Currency, pass);
  if (t == ValueType::Text || t == ValueType::Bytes || t == ValueType::DateTime) {
    pass.Fail(e.pos, "函数 '" + e.text + "' 的参数必须是数字");
  }
  return Typed(ValueType::Float, pass);
}
ExprType AvgType(Expr& e, TypePass& pass) {
  ExprType t = SumType(e, pass);
  return t.type == ValueType::Currency ? t : Typed(ValueType::Float, pass);
}

std::string Call(const char* name, const std::vector<std::string>& args, bool distinct = false) {
  std::string s = std::string(name) + "(" + (distinct ? "DISTINCT " : "");
  for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
  return s + ")";
}

std::string GenCount(const Expr& e, const std::vector<std::string>& a, Generator&) {
  return e.star ? "COUNT(*)" : Call("COUNT", a, e.distinct);
}
std::string GenSum(const Expr& e, const std::vector<std::string>& a, Generator&) { return Call("SUM", a, e.distinct); }
std::string GenAvg(const Expr& e, const std::vector<std::string>& a, Generator&) { return Call("AVG", a, e.distinct); }
// Texts compare as the engine compares them: Jet without regard to case, T-SQL in the collation.
std::string TextCollation(const Expr& e, const Generator& gen) {
  return gen.dialect().IsAccess() ? "NOCASE" : SqliteCollationName(CollationOfOperands(e, nullptr));
}
std::string GenMin(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  return e.args[0]->type.type == ValueType::Text ? "MIN(" + a[0] + " COLLATE " + TextCollation(*e.args[0], gen) + ")"
                                                 : Call("MIN", a);
}
std::string GenMax(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  return e.args[0]->type.type == ValueType::Text ? "MAX(" + a[0] + " COLLATE " + TextCollation(*e.args[0], gen) + ")"
                                                 : Call("MAX", a);
}
std::string GenAbs(const Expr&, const std::vector<std::string>& a, Generator&) { return Call("abs", a); }
std::string GenUpper(const Expr&, const std::vector<std::string>& a, Generator&) { return Call("vt_upper", a); }
std::string GenLower(const Expr&, const std::vector<std::string>& a, Generator&) { return Call("vt_lower", a); }
std::string GenLenAccess(const Expr&, const std::vector<std::string>& a, Generator&) {
  return "length(vt_text(" + a[0] + "))";
}
// T-SQL LEN does not count trailing blanks.
std::string GenLenTsql(const Expr&, const std::vector<std::string>& a, Generator&) {
  return "length(rtrim(vt_text(" + a[0] + "), ' '))";
}
std::string GenNow(const Expr&, const std::vector<std::string>&, Generator&) { return "vt_now()"; }
std::string GenToday(const Expr&, const std::vector<std::string>&, Generator&) { return "vt_today()"; }
std::string GenTime(const Expr&, const std::vector<std::string>&, Generator&) { return "vt_time()"; }
// Access ISNULL(x) is a test: True (-1) or False.
std::string GenIsNullTest(const Expr&, const std::vector<std::string>& a, Generator&) {
  return "(CASE WHEN " + a[0] + " IS NULL THEN -1 ELSE 0 END)";
}
ExprType IsNullSubstituteType(Expr& e, TypePass& pass) {
  ExprType t = FirstArgType(e, pass);
  if (t.type == ValueType::Null) t = e.args[1]->type;
  // The substitute becomes the first argument's type, as T-SQL converts it.
  if (t.type == ValueType::DateTime || IsNumeric(t.type)) pass.CoerceTo(e.args[1], t.type, t.kind);
  return t;
}
// The substitute takes the first argument's type and length: ISNULL(CAST(NULL AS varchar(3)), 'abcdef') is
// 'abc'.
std::string GenIfNull(const Expr& e, const std::vector<std::string>& a, Generator&) {
  if (e.type.type == ValueType::Text && e.type.size > 0 && e.args[0]->type.type == ValueType::Text) {
    return "IFNULL(" + a[0] + ", substr(" + TextOfSql(*e.args[1], a[1]) + ", 1, " + std::to_string(e.type.size) +
           "))";
  }
  return Call("IFNULL", a);
}
std::string GenObjectId(const Expr&, const std::vector<std::string>& a, Generator& gen) {
  return gen.catalog().ObjectIdSql("vt_object_name(" + a[0] + ")");
}

const FunctionDef kShared[] = {
    {"COUNT", 0, 1, true, IntType, GenCount},
    {"SUM", 1, 1, true, SumType, GenSum},
    {"AVG", 1, 1, true, AvgType, GenAvg},
    {"MIN", 1, 1, true, FirstArgType, GenMin},
    {"MAX", 1, 1, true, FirstArgType, GenMax},
    {"ABS", 1, 1, false, FirstArgType, GenAbs},
};

const FunctionDef kAccess[] = {
    {"NOW", 0, 0, false, DateType, GenNow},
    {"DATE", 0, 0, false, DateType, GenToday},
    {"TIME", 0, 0, false, DateType, GenTime},
    {"ISNULL", 1, 1, false, BoolType, GenIsNullTest},
    {"UCASE", 1, 1, false, TextType, GenUpper},
    {"LCASE", 1, 1, false, TextType, GenLower},
    {"LEN", 1, 1, false, IntType, GenLenAccess},
};

const FunctionDef kSqlServer[] = {
    {"GETDATE", 0, 0, false, DateType, GenNow},
    {"ISNULL", 2, 2, false, IsNullSubstituteType, GenIfNull},
    {"UPPER", 1, 1, false, TextType, GenUpper},
    {"LOWER", 1, 1, false, TextType, GenLower},
    {"LEN", 1, 1, false, IntType, GenLenTsql},
    {"OBJECT_ID", 1, 1, false, IntType, GenObjectId},
};

Dialect MakeAccess() {
  Dialect d{DialectId::Access, "Access", true, true, false, false, false, true, false, -1, {}};
  for (const FunctionDef& f : kAccess) d.own.push_back(&f);
  return d;
}

Dialect MakeSqlServer() {
  Dialect d{DialectId::SqlServer, "SQL Server", false, false, true, true, true, false, true, 1, {}};
  for (const FunctionDef& f : kSqlServer) d.own.push_back(&f);
  return d;
}

}  // namespace

const FunctionDef* Dialect::FindFunction(std::string_view upperName) const {
  for (const FunctionDef* f : own)
    if (upperName == f->name) return f;
  if (const FunctionDef* f = FindLibraryFunction(id, upperName)) return f;
  for (const FunctionDef& f : kShared)
    if (upperName == f.name) return &f;
  return nullptr;
}

const Dialect& AccessDialect() {
  static const Dialect d = MakeAccess();
  return d;
}

const Dialect& SqlServerDialect() {
  static const Dialect d = MakeSqlServer();
  return d;
}

const Dialect& DialectFor(DialectId id) { return id == DialectId::Access ? AccessDialect() : SqlServerDialect(); }

}  // namespace vt::db::sql
