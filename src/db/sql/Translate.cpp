#include "db/sql/Translate.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/Error.h"
#include "db/sql/Parser.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

// What the other dialect cannot say; ends the translation of the query.
struct Untranslatable {
  std::string why;
};

std::string Upper(const std::string& s) { return text::AsciiUpper(s); }

bool IsComparison(const std::string& op) {
  return op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

// Date parts: Jet's interval strings and T-SQL's datepart names, by the part they mean.
struct DatePartName {
  const char* jet;
  const char* tsql;
  std::vector<const char*> tsqlAliases;
  bool exactDiff;  // DateDiff and DATEDIFF count this part the same way
};
const std::vector<DatePartName>& DateParts() {
  static const std::vector<DatePartName> parts = {
      {"yyyy", "year", {"YEAR", "YY", "YYYY"}, true},        {"q", "quarter", {"QUARTER", "QQ", "Q"}, true},
      {"m", "month", {"MONTH", "MM", "M"}, true},            {"y", "dayofyear", {"DAYOFYEAR", "DY", "Y"}, true},
      {"d", "day", {"DAY", "DD", "D"}, true},                {"w", "weekday", {"WEEKDAY", "DW", "W"}, false},
      {"ww", "week", {"WEEK", "WK", "WW"}, false},           {"h", "hour", {"HOUR", "HH"}, true},
      {"n", "minute", {"MINUTE", "MI", "N"}, true},          {"s", "second", {"SECOND", "SS", "S"}, true},
  };
  return parts;
}

class Writer {
 public:
  Writer(DialectId from, DialectId to, const TranslateOptions& options, Translation& out)
      : toSql_(to == DialectId::SqlServer), fromAccess_(from == DialectId::Access), options_(options), out_(out) {}

  std::string TopSelect(const Select& s) { return SelectText(s, true); }

 private:
  struct Entry {
    std::string key;    // alias, or the table's name
    std::string table;  // empty for a derived table
  };

  // ---- names and scopes ----

  std::string Name(const std::string& n) const {
    if (!toSql_) return "[" + n + "]";
    std::string out = "[";
    for (char c : n) out += c == ']' ? std::string("]]") : std::string(1, c);
    return out + "]";
  }

  const std::vector<ColumnInfo>& ColumnsOf(const std::string& table) {
    const std::string key = text::AsciiLower(table);
    auto it = columns_.find(key);
    if (it != columns_.end()) return it->second;
    std::vector<ColumnInfo> cols;
    if (options_.columnsOf) {
      try {
        cols = options_.columnsOf(table);
      } catch (const std::exception&) {
        // Unknown columns only make the translation more careful.
      }
    }
    return columns_[key] = std::move(cols);
  }

  const std::vector<std::vector<std::string>>& KeysOf(const std::string& table) {
    const std::string key = text::AsciiLower(table);
    auto it = keys_.find(key);
    if (it != keys_.end()) return it->second;
    std::vector<std::vector<std::string>> found;
    if (options_.keysOf) {
      try {
        found = options_.keysOf(table);
      } catch (const std::exception&) {
        // No known key: DISTINCTROW over the table is refused.
      }
    }
    return keys_[key] = std::move(found);
  }

  // The FROM entry a column belongs to, from the innermost query outwards; null when unknown.
  const Entry* OwnerOf(const Expr& col) {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (const Entry& e : *scope) {
        if (!col.qualifier.empty()) {
          if (text::EqualsNoCase(col.qualifier, e.key)) return &e;
          continue;
        }
        if (e.table.empty()) continue;
        for (const ColumnInfo& c : ColumnsOf(e.table))
          if (text::EqualsNoCase(c.name, col.text)) return &e;
      }
    }
    return nullptr;
  }

  const ColumnInfo* ColumnOf(const Expr& col) {
    const Entry* e = OwnerOf(col);
    if (e == nullptr || e->table.empty()) return nullptr;
    for (const ColumnInfo& c : ColumnsOf(e->table))
      if (text::EqualsNoCase(c.name, col.text)) return &c;
    return nullptr;
  }

  // ---- what an expression is ----

  bool IsPredicate(const Expr& e) const {
    switch (e.kind) {
      case Expr::Kind::Binary:
        return IsComparison(e.text) || e.text == "AND" || e.text == "OR";
      case Expr::Kind::Unary:
        return e.text == "NOT";
      case Expr::Kind::Between:
      case Expr::Kind::InList:
      case Expr::Kind::InSelect:
      case Expr::Kind::Like:
      case Expr::Kind::IsNull:
      case Expr::Kind::Exists:
        return true;
      case Expr::Kind::Call:
        return fromAccess_ && Upper(e.text) == "ISNULL" && e.args.size() == 1;
      default:
        return false;
    }
  }

  bool IsText(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return e.value.type() == Variant::Type::Text;
      case Expr::Kind::Column: {
        const ColumnInfo* c = ColumnOf(e);
        return c && (c->kind == FieldKind::String || c->kind == FieldKind::WideString || c->kind == FieldKind::Memo);
      }
      case Expr::Kind::Binary:
        return e.text == "&";
      case Expr::Kind::Call: {
        static const std::set<std::string> text = {"UCASE", "LCASE", "LEFT", "RIGHT", "MID",    "TRIM", "LTRIM",
                                                   "RTRIM", "SPACE", "STRING", "FORMAT", "CHR", "CHRW"};
        const std::string n = Upper(e.text);
        if (text.count(n)) return true;
        if ((n == "NZ" || n == "IIF") && e.args.size() >= 2) {
          for (std::size_t i = n == "IIF" ? 1 : 0; i < e.args.size(); ++i)
            if (!IsText(*e.args[i])) return false;
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  bool IsWholeNumber(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return e.value.type() == Variant::Type::Int;
      case Expr::Kind::Column: {
        const ColumnInfo* c = ColumnOf(e);
        return c && (c->kind == FieldKind::Integer || c->kind == FieldKind::Largeint ||
                     c->kind == FieldKind::Smallint || c->kind == FieldKind::AutoInc);
      }
      case Expr::Kind::Unary:
        return e.text == "-" && IsWholeNumber(*e.args[0]);
      case Expr::Kind::Binary:
        return (e.text == "+" || e.text == "-" || e.text == "*") && IsWholeNumber(*e.args[0]) &&
               IsWholeNumber(*e.args[1]);
      case Expr::Kind::Call: {
        static const std::set<std::string> whole = {"YEAR",    "MONTH",    "DAY", "HOUR", "MINUTE",
                                                    "SECOND",  "WEEKDAY",  "DATEPART", "LEN", "INSTR"};
        return whole.count(Upper(e.text)) != 0;
      }
      default:
        return false;
    }
  }

  // Money and whole numbers, and sums, differences and products of them: exact in both dialects.
  bool IsExactNumber(const Expr& e) {
    if (IsWholeNumber(e)) return true;
    switch (e.kind) {
      case Expr::Kind::Literal:
        return e.value.type() == Variant::Type::Currency;
      case Expr::Kind::Column: {
        const ColumnInfo* c = ColumnOf(e);
        return c && c->kind == FieldKind::BCD && c->precision == 0;
      }
      case Expr::Kind::Unary:
        return e.text == "-" && IsExactNumber(*e.args[0]);
      case Expr::Kind::Binary:
        return (e.text == "+" || e.text == "-" || e.text == "*") && IsExactNumber(*e.args[0]) &&
               IsExactNumber(*e.args[1]);
      case Expr::Kind::Call:
        return Upper(e.text) == "CCUR";
      default:
        return false;
    }
  }

  // A number Jet computes as a double (a real column counts: the engines read it as one).
  bool IsDouble(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return e.value.type() == Variant::Type::Double;
      case Expr::Kind::Column: {
        const ColumnInfo* c = ColumnOf(e);
        return c && c->kind == FieldKind::Float;
      }
      case Expr::Kind::Unary:
        return e.text == "-" && IsDouble(*e.args[0]);
      case Expr::Kind::Binary: {
        const Expr& a = *e.args[0];
        const Expr& b = *e.args[1];
        if (e.text == "/") return IsNumber(a) && IsNumber(b);
        return (e.text == "+" || e.text == "-" || e.text == "*") &&
               ((IsDouble(a) && IsNumber(b)) || (IsNumber(a) && IsDouble(b)));
      }
      case Expr::Kind::Call:
        return Upper(e.text) == "CDBL" && e.args.size() == 1 && IsNumber(*e.args[0]);
      default:
        return false;
    }
  }

  bool IsNumber(const Expr& e) { return IsDouble(e) || IsExactNumber(e); }

  // ---- expressions ----

  // An expression where a value is expected: T-SQL has no boolean values.
  std::string Value(const Expr& e) {
    if (toSql_ && IsPredicate(e)) throw Untranslatable{"条件表达式用作值 (T-SQL 没有布尔值)"};
    return Raw(e);
  }

  // An expression where a condition is expected: Jet takes any number there (non-zero is true).
  std::string Cond(const Expr& e) {
    if (toSql_ && !IsPredicate(e)) return "(" + Raw(e) + ") <> 0";
    return Raw(e);
  }

  static bool IsPrimary(const Expr& e) {
    return e.kind == Expr::Kind::Literal || e.kind == Expr::Kind::Column || e.kind == Expr::Kind::Call ||
           e.kind == Expr::Kind::Subquery || e.kind == Expr::Kind::Cast;
  }

  std::string Operand(const Expr& e) {
    const std::string s = Value(e);
    return IsPrimary(e) && !(e.kind == Expr::Kind::Literal && s.size() > 0 && s[0] == '-') ? s : "(" + s + ")";
  }

  // An operand of AND, OR (`op`) or NOT: only an AND or OR other than `op` needs parentheses there.
  std::string CondOperand(const Expr& e, const std::string& op = {}) {
    const std::string s = Cond(e);
    return e.kind == Expr::Kind::Binary && (e.text == "AND" || e.text == "OR") && e.text != op ? "(" + s + ")" : s;
  }

  bool IsBooleanColumn(const Expr& e) {
    if (e.kind != Expr::Kind::Column) return false;
    const ColumnInfo* c = ColumnOf(e);
    return c && c->kind == FieldKind::Boolean;
  }

  // A number compared with a Yes/No (bit) column: Jet's Yes is -1, SQL Server's 1.
  std::string ComparedWith(const Expr& value, const Expr& other) {
    if (value.kind == Expr::Kind::Literal && value.value.type() == Variant::Type::Int && IsBooleanColumn(other)) {
      const std::int64_t n = *value.value.get<std::int64_t>();
      if (toSql_ && (n == -1 || n == 0)) return n ? "1" : "0";
      if (!toSql_ && (n == 1 || n == 0)) return n ? "True" : "False";
    }
    return FloatOperand(value);
  }

  std::string Literal(const Expr& e) {
    const Variant& v = e.value;
    switch (v.type()) {
      case Variant::Type::Null:
        return "NULL";
      case Variant::Type::Bool:
        // A Jet Yes/No column holds -1 for Yes; its SQL Server bit column holds 1.
        return toSql_ ? (*v.get<bool>() ? "1" : "0") : (*v.get<bool>() ? "True" : "False");
      case Variant::Type::Int:
      case Variant::Type::Decimal:
        return v.AsText();
      case Variant::Type::Double: {
        // 1.5 is a double in Jet and a decimal in T-SQL, which computes with it exactly.
        std::string t = e.numberText.empty() ? v.AsText() : e.numberText;
        if (toSql_ && t.find_first_of("eE") == std::string::npos) t += "E0";
        return t;
      }
      case Variant::Type::Currency:
        return toSql_ ? "CAST(" + v.AsText() + " AS money)" : "CCur(" + v.AsText() + ")";
      case Variant::Type::DateTime: {
        std::string t = v.AsText();  // YYYY-MM-DD HH:MM:SS
        if (!toSql_) return "#" + (t.size() > 10 && t.substr(10) == " 00:00:00" ? t.substr(0, 10) : t) + "#";
        // Style 120 reads the text the same whatever the session's date format.
        return "CONVERT(datetime, '" + t + "', 120)";
      }
      case Variant::Type::Text: {
        const std::string& s = *v.get<std::string>();
        const char q = toSql_ ? '\'' : '"';
        std::string out = toSql_ ? "N'" : "\"";
        for (char c : s) out += c == q ? std::string(2, q) : std::string(1, c);
        return out + q;
      }
      case Variant::Type::Bytes: {
        if (!toSql_) throw Untranslatable{"二进制常量 (Access 没有这种写法)"};
        static const char* hex = "0123456789ABCDEF";
        std::string out = "0x";
        for (auto b : *v.get<Bytes>()) {
          out += hex[b >> 4];
          out += hex[b & 15];
        }
        return out;
      }
    }
    return "NULL";
  }

  std::string Column(const Expr& e) { return (e.qualifier.empty() ? "" : Name(e.qualifier) + ".") + Name(e.text); }

  // Jet's & joins texts, a Null counting as empty; T-SQL's + makes Null of the whole, and adds numbers.
  std::string Concat(const Expr& e) {
    std::vector<const Expr*> parts;
    std::vector<const Expr*> stack = {&e};
    while (!stack.empty()) {
      const Expr* p = stack.back();
      stack.pop_back();
      if (p->kind == Expr::Kind::Binary && p->text == "&") {
        stack.push_back(p->args[1].get());
        stack.push_back(p->args[0].get());
      } else {
        parts.push_back(p);
      }
    }
    std::string out;
    for (const Expr* p : parts) {
      std::string s;
      if (p->kind == Expr::Kind::Literal && p->value.type() == Variant::Type::Text) {
        s = Literal(*p);
      } else if (IsText(*p)) {
        s = "ISNULL(" + Value(*p) + ", N'')";
      } else if (IsWholeNumber(*p)) {
        s = "ISNULL(CAST(" + Value(*p) + " AS nvarchar(20)), N'')";
      } else {
        throw Untranslatable{"& 连接的值不是文本或整数, T-SQL 写不出 Access 给它的文字"};
      }
      out += (out.empty() ? "" : " + ") + s;
    }
    return "(" + out + ")";
  }

  // The engines read LIKE patterns as Jet does through OLE DB (ANSI-92: % and _, as T-SQL); only a set's
  // negation is written differently ([!a] in Jet, [^a] in T-SQL).
  std::string LikePattern(const Expr& pattern) {
    if (pattern.kind != Expr::Kind::Literal || pattern.value.type() != Variant::Type::Text) return Operand(pattern);
    const std::string& p = *pattern.value.get<std::string>();
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
      out += p[i];
      if (p[i] == '[' && i + 1 < p.size() && (p[i + 1] == '!' || p[i + 1] == '^')) {
        out += toSql_ ? '^' : '!';
        ++i;
      }
    }
    Expr lit(Expr::Kind::Literal);
    lit.value = Variant(out);
    return Literal(lit);
  }

  std::string Raw(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return Literal(e);
      case Expr::Kind::Column:
        return Column(e);
      case Expr::Kind::Star:
        return e.qualifier.empty() ? "*" : Name(e.qualifier) + ".*";
      case Expr::Kind::Unary:
        if (e.text == "NOT") return "NOT " + CondOperand(*e.args[0]);
        return e.text + Operand(*e.args[0]);
      case Expr::Kind::Binary:
        return Binary(e);
      case Expr::Kind::Between:
        return Operand(*e.args[0]) + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + Operand(*e.args[1]) + " AND " +
               Operand(*e.args[2]);
      case Expr::Kind::InList: {
        std::string items;
        for (std::size_t i = 1; i < e.args.size(); ++i) items += (i > 1 ? ", " : "") + Value(*e.args[i]);
        return Operand(*e.args[0]) + (e.negated ? " NOT IN (" : " IN (") + items + ")";
      }
      case Expr::Kind::InSelect:
        return Operand(*e.args[0]) + (e.negated ? " NOT IN (" : " IN (") + SelectText(*e.subquery, false) + ")";
      case Expr::Kind::Like:
        if (e.args.size() > 2) throw Untranslatable{"LIKE … ESCAPE (Access 没有这种写法)"};
        return Operand(*e.args[0]) + (e.negated ? " NOT LIKE " : " LIKE ") + LikePattern(*e.args[1]);
      case Expr::Kind::IsNull:
        return Operand(*e.args[0]) + (e.negated ? " IS NOT NULL" : " IS NULL");
      case Expr::Kind::Call:
        return toSql_ ? CallToSql(e) : CallToJet(e);
      case Expr::Kind::Case:
        return toSql_ ? CaseToSql(e) : CaseToJet(e);
      case Expr::Kind::Cast:
        return CastToJet(e);
      case Expr::Kind::Subquery:
        return "(" + SelectText(*e.subquery, false) + ")";
      case Expr::Kind::Exists:
        return std::string(e.negated ? "NOT EXISTS (" : "EXISTS (") + SelectText(*e.subquery, false) + ")";
      case Expr::Kind::Variable:
        throw Untranslatable{"变量 @" + e.text + " (视图中没有变量)"};
      case Expr::Kind::Convert:
        break;
    }
    throw Untranslatable{"无法改写的表达式"};
  }

  std::string Binary(const Expr& e) {
    const std::string& op = e.text;
    if (op == "AND" || op == "OR") return CondOperand(*e.args[0], op) + " " + op + " " + CondOperand(*e.args[1], op);
    if (op == "&") {
      if (toSql_) return Concat(e);
      return Operand(*e.args[0]) + " & " + Operand(*e.args[1]);
    }
    std::string sqlOp = op;
    if (toSql_) {
      if (op == "\\") throw Untranslatable{"整除运算符 \\ (Access 先把两边四舍五入为整数, T-SQL 没有相同的运算)"};
      if (op == "MOD") sqlOp = "%";
      // Jet's Mod rounds both sides to whole numbers first (7.5 Mod 2 is 0); T-SQL's % keeps the fraction.
      if (op == "MOD" && !(IsWholeNumber(*e.args[0]) && IsWholeNumber(*e.args[1])))
        throw Untranslatable{"Mod 的一边不是整数 (Access 先把两边四舍五入为整数, T-SQL 的 % 保留小数)"};
      // Jet divides as doubles; T-SQL divides integers as integers and money as money.
      if (op == "/") return "CAST(" + Value(*e.args[0]) + " AS float) / " + FloatOperand(*e.args[1]);
    } else if (op == "%") {
      sqlOp = "MOD";
    }
    if (IsComparison(op))
      return ComparedWith(*e.args[0], *e.args[1]) + " " + op + " " + ComparedWith(*e.args[1], *e.args[0]);
    return FloatOperand(*e.args[0]) + " " + sqlOp + " " + FloatOperand(*e.args[1]);
  }

  std::string CaseToSql(const Expr& e) {
    std::string out = "CASE";
    std::size_t i = 0;
    if (e.hasOperand) out += " " + Value(*e.args[i++]);
    const std::size_t end = e.args.size() - (e.hasElse ? 1 : 0);
    for (; i + 1 < end; i += 2)
      out += " WHEN " + (e.hasOperand ? Value(*e.args[i]) : Cond(*e.args[i])) + " THEN " + Value(*e.args[i + 1]);
    if (e.hasElse) out += " ELSE " + Value(*e.args.back());
    return out + " END";
  }

  std::string CaseToJet(const Expr& e) {
    std::size_t first = e.hasOperand ? 1 : 0;
    const std::size_t end = e.args.size() - (e.hasElse ? 1 : 0);
    std::string tail = e.hasElse ? Value(*e.args.back()) : "Null";
    std::string out = tail;
    // Built from the last WHEN backwards, each one wrapping the rest.
    for (std::size_t i = end; i >= first + 2; i -= 2) {
      const Expr& when = *e.args[i - 2];
      const std::string cond = e.hasOperand ? Operand(*e.args[0]) + " = " + Operand(when) : Cond(when);
      out = "IIf(" + cond + ", " + Value(*e.args[i - 1]) + ", " + out + ")";
    }
    return out;
  }

  std::string CastToJet(const Expr& e) {
    const std::string type = Upper(e.text);
    // A date written as style 120 (yyyy-mm-dd hh:mi:ss) is a date literal, as the other direction writes it.
    const Expr& v = *e.args[0];
    if (e.args.size() == 2 && type == "DATETIME" && v.kind == Expr::Kind::Literal && v.value.type() == Variant::Type::Text &&
        e.args[1]->kind == Expr::Kind::Literal && e.args[1]->value.type() == Variant::Type::Int &&
        *e.args[1]->value.get<std::int64_t>() == 120) {
      const std::string& t = *v.value.get<std::string>();
      DateTime d;
      if (t.size() >= 10 && t[4] == '-' && t[7] == '-' && DateTime::Parse(t, d)) {
        Expr date(Expr::Kind::Literal);
        date.value = Variant(d);
        return Literal(date);
      }
    }
    if (e.args.size() > 1) throw Untranslatable{"CONVERT 的样式参数 (Access 没有对应的写法)"};
    const std::string x = Value(*e.args[0]);
    if (type == "INT" || type == "INTEGER") return "CLng(" + x + ")";
    if (type == "SMALLINT") return "CInt(" + x + ")";
    if (type == "TINYINT") return "CByte(" + x + ")";
    if (type == "FLOAT" || type == "DOUBLE PRECISION") return "CDbl(" + x + ")";
    if (type == "REAL") return "CSng(" + x + ")";
    if (type == "MONEY" || type == "SMALLMONEY") return "CCur(" + x + ")";
    if ((type == "VARCHAR" || type == "NVARCHAR") && (e.typeArgs.empty() || Upper(e.typeArgs[0]) == "MAX"))
      return "CStr(" + x + ")";
    throw Untranslatable{"CAST 为 " + e.text + " (Access 没有相同的转换)"};
  }

  // A date part written as T-SQL takes it (DATEPART(year, …)), from Jet's interval text.
  const DatePartName& JetPart(const Expr& e, const char* function) {
    if (e.kind == Expr::Kind::Literal && e.value.type() == Variant::Type::Text) {
      const std::string s = text::AsciiLower(*e.value.get<std::string>());
      for (const auto& p : DateParts())
        if (s == p.jet) return p;
    }
    throw Untranslatable{std::string(function) + " 的时间间隔不是常量或无法识别"};
  }

  const DatePartName& SqlPart(const Expr& e, const char* function) {
    std::string s;
    if (e.kind == Expr::Kind::Column && e.qualifier.empty()) s = e.text;
    if (e.kind == Expr::Kind::Literal && e.value.type() == Variant::Type::Text) s = *e.value.get<std::string>();
    s = Upper(s);
    for (const auto& p : DateParts())
      for (const char* a : p.tsqlAliases)
        if (s == a) return p;
    throw Untranslatable{std::string(function) + " 的日期部分无法识别"};
  }

  std::string Args(const Expr& e, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < e.args.size(); ++i) out += (i > from ? ", " : "") + Value(*e.args[i]);
    return out;
  }

  std::string Aggregate(const Expr& e, const std::string& name) {
    if (e.star) return name + "(*)";
    if (e.distinct && !toSql_) throw Untranslatable{name + "(DISTINCT …) (Access 没有这种写法)"};
    return name + "(" + (e.distinct ? "DISTINCT " : "") + Args(e) + ")";
  }

  // CCur of a double x. Jet rounds x's exact binary value times 10^4 half to even (9.21375, a double a
  // little below it, is 9.2137); CAST(float AS money) is not documented to, so only double operations whose
  // result is exact decide. The fraction f of |x| is split at 2^-30 into hi, a multiple of 2^-30 of at most
  // 44 bits, and lo < 2^-20 such that f * 10^4 = hi + lo exactly: its rounding is FLOOR(hi), plus one when lo
  // is above 0.5 - (hi's fraction), plus FLOOR(hi)'s parity when equal. Money then gets only whole numbers
  // (|x|'s whole part and the ten-thousandths), which convert exactly or overflow.
  std::string CCurOfDouble(const std::string& x) {
    const std::string abs = "ABS(" + x + ")";
    const std::string f = "(" + abs + " - FLOOR(" + abs + "))";
    const std::string scaled = f + " * 17179869184E0";  // f * 2^34
    const std::string hi = "(FLOOR(" + scaled + ") * 625 / 1073741824E0)";
    const std::string lo = "((" + scaled + " - FLOOR(" + scaled + ")) * 625 / 1073741824E0)";
    const std::string k = "(FLOOR(" + hi + ") + CASE SIGN(" + lo + " - (0.5E0 - (" + hi + " - FLOOR(" + hi +
                          ")))) WHEN 1 THEN 1 WHEN 0 THEN FLOOR(" + hi + ") - 2 * FLOOR(" + hi + " / 2) ELSE 0 END)";
    return "(CAST(SIGN(" + x + ") * FLOOR(" + abs + ") AS money) + CAST(SIGN(" + x + ") * " + k +
           " AS money) / 10000)";
  }

  // An operand of arithmetic or a comparison: a real column is widened, since T-SQL would compute in
  // real what Jet computes as a double (money * real is real).
  std::string FloatOperand(const Expr& e) {
    if (toSql_ && e.kind == Expr::Kind::Column && IsDouble(e)) return "CAST(" + Column(e) + " AS float)";
    return Operand(e);
  }

  [[noreturn]] void NoEquivalent(const Expr& e, const std::string& why = {}) {
    throw Untranslatable{"函数 " + e.text + " 在 " + (toSql_ ? "T-SQL" : "Access") + " 中没有相同结果的函数" +
                         (why.empty() ? "" : " (" + why + ")")};
  }

  std::string CallToSql(const Expr& e) {
    const std::string n = Upper(e.text);
    const auto& a = e.args;
    auto arg = [&](std::size_t i) { return Value(*a[i]); };
    if (n == "COUNT" || n == "SUM" || n == "AVG" || n == "MIN" || n == "MAX") return Aggregate(e, n);
    if (n == "STDEV" || n == "STDEVP" || n == "VAR" || n == "VARP") return Aggregate(e, n);
    if (n == "IIF" && a.size() == 3) return "CASE WHEN " + Cond(*a[0]) + " THEN " + arg(1) + " ELSE " + arg(2) + " END";
    if (n == "NZ" && a.size() == 2) return "COALESCE(" + arg(0) + ", " + arg(1) + ")";
    if (n == "NZ") NoEquivalent(e, "没有第二个参数时, 结果随用处是 0 或空文本");
    if (n == "ISNULL" && a.size() == 1) return Operand(*a[0]) + " IS NULL";
    if (n == "LEN" && a.size() == 1) {
      // LEN leaves out trailing blanks; Len counts them.
      if (!IsText(*a[0])) NoEquivalent(e, "参数不是文本");
      return "(LEN(" + arg(0) + " + N'.') - 1)";
    }
    if (n == "MID" && (a.size() == 2 || a.size() == 3))
      return "SUBSTRING(" + arg(0) + ", " + arg(1) + ", " + (a.size() == 3 ? arg(2) : "1073741823") + ")";
    if ((n == "LEFT" || n == "RIGHT") && a.size() == 2) return n + "(" + Args(e) + ")";
    if (n == "UCASE" && a.size() == 1) return "UPPER(" + arg(0) + ")";
    if (n == "LCASE" && a.size() == 1) return "LOWER(" + arg(0) + ")";
    if ((n == "LTRIM" || n == "RTRIM" || n == "SPACE") && a.size() == 1) return n + "(" + arg(0) + ")";
    if (n == "TRIM" && a.size() == 1) return "LTRIM(RTRIM(" + arg(0) + "))";
    if (n == "INSTR" && a.size() == 2) return "CHARINDEX(" + arg(1) + ", " + arg(0) + ")";
    if (n == "INSTR" && a.size() == 3) return "CHARINDEX(" + arg(2) + ", " + arg(1) + ", " + arg(0) + ")";
    if (n == "REPLACE" && a.size() == 3) return "REPLACE(" + Args(e) + ")";
    if (n == "DATE" && a.empty()) return "DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0)";
    if (n == "NOW" && a.empty()) return "GETDATE()";
    if ((n == "YEAR" || n == "MONTH" || n == "DAY") && a.size() == 1) return n + "(" + arg(0) + ")";
    if ((n == "HOUR" || n == "MINUTE" || n == "SECOND") && a.size() == 1)
      return "DATEPART(" + text::AsciiLower(n) + ", " + arg(0) + ")";
    if (n == "WEEKDAY" && a.size() == 1) return "DATEPART(weekday, " + arg(0) + ")";
    if (n == "DATEPART" && (a.size() == 2 || a.size() == 3 || a.size() == 4)) {
      const DatePartName& p = JetPart(*a[0], "DatePart");
      if (a.size() > 2 && !p.exactDiff) NoEquivalent(e, "指定了一周的第一天");
      return "DATEPART(" + std::string(p.tsql) + ", " + arg(1) + ")";
    }
    if (n == "DATEADD" && a.size() == 3) {
      const DatePartName& p = JetPart(*a[0], "DateAdd");
      return "DATEADD(" + std::string(p.tsql) + ", " + arg(1) + ", " + arg(2) + ")";
    }
    if (n == "DATEDIFF" && a.size() == 3) {
      const DatePartName& p = JetPart(*a[0], "DateDiff");
      if (!p.exactDiff) NoEquivalent(e, "按周计算的方法不同");
      return "DATEDIFF(" + std::string(p.tsql) + ", " + arg(1) + ", " + arg(2) + ")";
    }
    if (n == "DATESERIAL" && a.size() == 3)
      return "DATEADD(day, " + Operand(*a[2]) + " - 1, DATEADD(month, " + Operand(*a[1]) + " - 1, DATEADD(year, " +
             Operand(*a[0]) + " - 1900, 0)))";
    if (n == "ABS" && a.size() == 1) return "ABS(" + arg(0) + ")";
    if (n == "SGN" && a.size() == 1) return "SIGN(" + arg(0) + ")";
    if (n == "SQR" && a.size() == 1) return "SQRT(" + arg(0) + ")";
    if (n == "INT" && a.size() == 1) return "FLOOR(" + arg(0) + ")";
    if (n == "FIX" && a.size() == 1) return "ROUND(" + arg(0) + ", 0, 1)";
    if ((n == "EXP" || n == "LOG" || n == "SIN" || n == "COS" || n == "TAN") && a.size() == 1) return n + "(" + arg(0) + ")";
    if (n == "ATN" && a.size() == 1) return "ATAN(" + arg(0) + ")";
    if (n == "CCUR" && a.size() == 1) {
      if (IsExactNumber(*a[0])) return "CAST(" + arg(0) + " AS money)";
      // A text or decimal is rounded by its decimal digits, which T-SQL's conversions are not known to do alike.
      if (!IsDouble(*a[0])) NoEquivalent(e, "参数不是数字运算, 舍入到 4 位小数的方法可能不同");
      return CCurOfDouble(FloatOperand(*a[0]));
    }
    if (n == "CDBL" && a.size() == 1) return "CAST(" + arg(0) + " AS float)";
    if (n == "CSNG" && a.size() == 1) return "CAST(" + arg(0) + " AS real)";
    if ((n == "CLNG" || n == "CINT") && a.size() == 1) {
      // Jet rounds halves to even; CAST cuts the fraction off: the same only for whole numbers.
      if (!IsWholeNumber(*a[0])) NoEquivalent(e, "Access 把 .5 舍入到偶数, T-SQL 的转换截去小数");
      return "CAST(" + arg(0) + (n == "CLNG" ? " AS int)" : " AS smallint)");
    }
    if (n == "CSTR" && a.size() == 1) {
      if (IsText(*a[0])) return arg(0);
      if (IsWholeNumber(*a[0])) return "CAST(" + arg(0) + " AS nvarchar(20))";
      NoEquivalent(e, "数字和日期写成文字的格式不同");
    }
    if (n == "FORMAT" && a.size() == 2 && a[1]->kind == Expr::Kind::Literal &&
        a[1]->value.type() == Variant::Type::Text && text::AsciiLower(*a[1]->value.get<std::string>()) == "yyyy")
      return "CAST(YEAR(" + arg(0) + ") AS nvarchar(4))";
    if (n == "FORMAT") NoEquivalent(e, "只有格式 \"yyyy\" 能写成相同结果");
    if (n == "STRING" && a.size() == 2 && IsText(*a[1])) return "REPLICATE(LEFT(" + arg(1) + ", 1), " + arg(0) + ")";
    if (n == "CHRW" && a.size() == 1) return "NCHAR(" + arg(0) + ")";
    if (n == "CHR" && a.size() == 1 && a[0]->kind == Expr::Kind::Literal && a[0]->value.type() == Variant::Type::Int &&
        *a[0]->value.get<std::int64_t>() >= 0 && *a[0]->value.get<std::int64_t>() < 128)
      return "NCHAR(" + arg(0) + ")";
    NoEquivalent(e);
  }

  std::string CallToJet(const Expr& e) {
    const std::string n = Upper(e.text);
    const auto& a = e.args;
    auto arg = [&](std::size_t i) { return Value(*a[i]); };
    if (n == "COUNT" || n == "SUM" || n == "AVG" || n == "MIN" || n == "MAX") return Aggregate(e, n);
    if (n == "STDEV" || n == "STDEVP" || n == "VAR" || n == "VARP") return Aggregate(e, n);
    if (n == "ISNULL" && a.size() == 2) return "IIf(" + Operand(*a[0]) + " Is Null, " + arg(1) + ", " + arg(0) + ")";
    if (n == "COALESCE" && !a.empty()) {
      std::string out = arg(a.size() - 1);
      for (std::size_t i = a.size() - 1; i-- > 0;) out = "IIf(" + Operand(*a[i]) + " Is Null, " + out + ", " + arg(i) + ")";
      return out;
    }
    if (n == "NULLIF" && a.size() == 2) return "IIf(" + Operand(*a[0]) + " = " + Operand(*a[1]) + ", Null, " + arg(0) + ")";
    if (n == "LEN" && a.size() == 1) return "Len(RTrim(" + arg(0) + "))";  // LEN leaves out trailing blanks
    if (n == "SUBSTRING" && a.size() == 3) return "Mid(" + Args(e) + ")";
    if ((n == "LEFT" || n == "RIGHT") && a.size() == 2) return n == "LEFT" ? "Left(" + Args(e) + ")" : "Right(" + Args(e) + ")";
    if (n == "UPPER" && a.size() == 1) return "UCase(" + arg(0) + ")";
    if (n == "LOWER" && a.size() == 1) return "LCase(" + arg(0) + ")";
    if (n == "LTRIM" && a.size() == 1) return "LTrim(" + arg(0) + ")";
    if (n == "RTRIM" && a.size() == 1) return "RTrim(" + arg(0) + ")";
    if (n == "SPACE" && a.size() == 1) return "Space(" + arg(0) + ")";
    if (n == "REPLACE" && a.size() == 3) return "Replace(" + Args(e) + ")";
    if (n == "CHARINDEX" && a.size() == 2) return "InStr(" + arg(1) + ", " + arg(0) + ")";
    if (n == "CHARINDEX" && a.size() == 3) return "InStr(" + arg(2) + ", " + arg(1) + ", " + arg(0) + ")";
    if (n == "GETDATE" && a.empty()) return "Now()";
    if ((n == "YEAR" || n == "MONTH" || n == "DAY") && a.size() == 1)
      return std::string(n == "YEAR" ? "Year(" : n == "MONTH" ? "Month(" : "Day(") + arg(0) + ")";
    if (n == "DATEPART" && a.size() == 2)
      return "DatePart(\"" + std::string(SqlPart(*a[0], "DATEPART").jet) + "\", " + arg(1) + ")";
    if (n == "DATEADD" && a.size() == 3)
      return "DateAdd(\"" + std::string(SqlPart(*a[0], "DATEADD").jet) + "\", " + arg(1) + ", " + arg(2) + ")";
    if (n == "DATEDIFF" && a.size() == 3) {
      const DatePartName& p = SqlPart(*a[0], "DATEDIFF");
      if (!p.exactDiff) NoEquivalent(e, "按周计算的方法不同");
      return "DateDiff(\"" + std::string(p.jet) + "\", " + arg(1) + ", " + arg(2) + ")";
    }
    if (n == "ABS" && a.size() == 1) return "Abs(" + arg(0) + ")";
    if (n == "SIGN" && a.size() == 1) return "Sgn(" + arg(0) + ")";
    if (n == "SQRT" && a.size() == 1) return "Sqr(" + arg(0) + ")";
    if (n == "FLOOR" && a.size() == 1) return "Int(" + arg(0) + ")";
    if (n == "CEILING" && a.size() == 1) return "(-Int(-" + Operand(*a[0]) + "))";
    if ((n == "EXP" || n == "LOG" || n == "SIN" || n == "COS" || n == "TAN") && a.size() == 1) return n + "(" + arg(0) + ")";
    if (n == "ATAN" && a.size() == 1) return "Atn(" + arg(0) + ")";
    if (n == "NCHAR" && a.size() == 1) return "ChrW(" + arg(0) + ")";
    if (n == "REPLICATE" && a.size() == 2 && a[0]->kind == Expr::Kind::Literal &&
        a[0]->value.type() == Variant::Type::Text && a[0]->value.get<std::string>()->size() == 1)
      return "String(" + arg(1) + ", " + arg(0) + ")";
    NoEquivalent(e);
  }

  // ---- queries ----

  bool HasAggregate(const Expr& e) const {
    if (e.kind == Expr::Kind::Call) {
      const std::string n = Upper(e.text);
      if (n == "COUNT" || n == "SUM" || n == "AVG" || n == "MIN" || n == "MAX" || n == "STDEV" || n == "STDEVP" ||
          n == "VAR" || n == "VARP" || n == "FIRST" || n == "LAST")
        return true;
    }
    for (const auto& a : e.args)
      if (a && HasAggregate(*a)) return true;
    return false;
  }

  void Owners(const Expr& e, std::set<std::string>& keys) {
    if (e.kind == Expr::Kind::Column) {
      if (const Entry* owner = OwnerOf(e)) keys.insert(text::AsciiLower(owner->key));
    }
    for (const auto& a : e.args)
      if (a) Owners(*a, keys);
  }

  // DISTINCTROW leaves out rows that repeat the same records of the tables; when every table gives the
  // result a column, or the query groups, no two result rows come from the same records.
  bool DistinctRowDoesNothing(const Select& s) {
    if (s.from.size() <= 1 || !s.groupBy.empty()) return true;
    std::set<std::string> keys;
    for (const auto& item : s.items) {
      if (item.star && item.starQualifier.empty()) return true;
      if (item.star) keys.insert(text::AsciiLower(item.starQualifier));
      if (item.expr) {
        if (HasAggregate(*item.expr)) return true;
        Owners(*item.expr, keys);
      }
    }
    for (const auto& r : s.from)
      if (!keys.count(text::AsciiLower(r.alias.empty() ? r.name : r.alias))) return false;
    return true;
  }

  // With tables that give no column, DISTINCTROW leaves out the rows that repeat the same records of the
  // tables that do. Where the result shows a key of each of those, such rows are the rows with the same
  // values, and DISTINCT says it; otherwise (a query, a table without a key) T-SQL cannot tell the records.
  void RequireKeysShown(const Select& s) {
    std::set<std::string> owners;
    std::map<std::string, std::set<std::string>> shown;  // by FROM entry: its columns the result shows
    for (const auto& item : s.items) {
      if (item.star) {
        owners.insert(text::AsciiLower(item.starQualifier));
        shown[text::AsciiLower(item.starQualifier)].insert("*");
        continue;
      }
      Owners(*item.expr, owners);
      if (item.expr->kind != Expr::Kind::Column) continue;
      if (const Entry* owner = OwnerOf(*item.expr)) shown[text::AsciiLower(owner->key)].insert(text::AsciiLower(item.expr->text));
    }
    for (const auto& r : s.from) {
      const std::string entry = text::AsciiLower(r.alias.empty() ? r.name : r.alias);
      if (!owners.count(entry)) continue;
      const std::set<std::string>& columns = shown[entry];
      bool keyShown = false;
      if (!r.derived) {
        for (const auto& key : KeysOf(r.name)) {
          bool all = !key.empty();
          for (const auto& c : key) all = all && (columns.count("*") || columns.count(text::AsciiLower(c)));
          keyShown = keyShown || all;
        }
      }
      if (!keyShown)
        throw Untranslatable{"DISTINCTROW (去掉来自 " + (r.derived ? r.alias : r.name) +
                             " 相同记录的重复行, 而结果中没有它的主键, T-SQL 分不出哪些行来自相同记录)"};
    }
    // T-SQL orders DISTINCT rows only by what they show.
    if (!s.top) return;
    for (const auto& o : s.orderBy) {
      bool listed = false;
      for (const auto& item : s.items) {
        if (!item.expr) continue;
        const bool sameColumn = o.expr->kind == Expr::Kind::Column && item.expr->kind == Expr::Kind::Column &&
                                text::EqualsNoCase(o.expr->text, item.expr->text) && OwnerOf(*o.expr) == OwnerOf(*item.expr);
        const bool alias = o.expr->kind == Expr::Kind::Column && o.expr->qualifier.empty() && !item.alias.empty() &&
                           text::EqualsNoCase(o.expr->text, item.alias);
        listed = listed || sameColumn || alias;
      }
      if (!listed) throw Untranslatable{"DISTINCTROW 与按结果中没有的列排序的 TOP (T-SQL 的 DISTINCT 只能按结果中的列排序)"};
    }
  }

  std::string Source(const TableRef& r) {
    if (r.derived) return "(" + SelectText(*r.derived, false) + ") AS " + Name(r.alias);
    bool seen = false;
    for (const auto& s : out_.sources) seen = seen || text::EqualsNoCase(s, r.name);
    if (!seen) out_.sources.push_back(r.name);
    return Name(r.name) + (r.alias.empty() ? "" : " AS " + Name(r.alias));
  }

  std::string FromText(const Select& s) {
    bool joins = false, laterCross = false;
    for (std::size_t i = 1; i < s.from.size(); ++i) {
      const auto j = s.from[i].join;
      if (j == TableRef::Join::Cross || j == TableRef::Join::None) laterCross = true;
      else joins = true;
    }
    if (!toSql_ && joins && laterCross) throw Untranslatable{"逗号与 JOIN 混用的联接 (Access 没有相同的写法)"};
    std::string out = Source(s.from[0]);
    for (std::size_t i = 1; i < s.from.size(); ++i) {
      const TableRef& r = s.from[i];
      if (r.join == TableRef::Join::Cross || r.join == TableRef::Join::None) {
        out += (toSql_ ? " CROSS JOIN " : ", ") + Source(r);
        continue;
      }
      // Jet takes several joins only with each one in parentheses.
      if (!toSql_ && i >= 2) out = "(" + out + ")";
      out += std::string(r.join == TableRef::Join::Inner ? " INNER JOIN " : r.join == TableRef::Join::Left ? " LEFT JOIN "
                                                                                                           : " RIGHT JOIN ") +
             Source(r) + " ON " + Cond(*r.on);
    }
    return out;
  }

  // A union: its parts as written, joined left to right; an ORDER BY after the last part as for a select.
  std::string UnionText(const Select& u, bool top) {
    auto enter = [this](const Select& part) {
      std::vector<Entry> scope;
      for (const auto& r : part.from) scope.push_back({r.alias.empty() ? r.name : r.alias, r.derived ? "" : r.name});
      scopes_.push_back(std::move(scope));
    };
    // Jet makes a column text when a part gives text, T-SQL makes it a number when a part gives one.
    std::vector<int> shown;  // per column: 1 text, 2 number, 3 both
    for (const auto& part : u.unionParts) {
      enter(*part);
      for (std::size_t i = 0; i < part->items.size(); ++i) {
        if (shown.size() <= i) shown.push_back(0);
        const Expr* e = part->items[i].expr.get();
        if (e != nullptr) shown[i] |= IsText(*e) ? 1 : IsExactNumber(*e) ? 2 : 0;
      }
      scopes_.pop_back();
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i] == 3)
        throw Untranslatable{"UNION 的第 " + std::to_string(i + 1) +
                             " 列合并了文本和数字 (Access 的结果是文本, SQL Server 把文本读作数字)"};
    std::string out;
    for (std::size_t k = 0; k < u.unionParts.size(); ++k) {
      const Select& part = *u.unionParts[k];
      if (k) out += u.unionAll[k - 1] ? " UNION ALL " : " UNION ";
      const bool own = part.top || !part.orderBy.empty() || !part.unionParts.empty();
      out += own ? "(" + SelectText(part, false) + ")" : SelectText(part, false);
    }
    if (!u.orderBy.empty()) {
      if (toSql_) {
        if (top) out_.notes.push_back("ORDER BY 没有保留 (SQL Server 的视图不保持行的顺序)");
      } else {
        // The ORDER BY names the columns of the first part.
        enter(*u.unionParts.front());
        out += OrderByText(u.orderBy);
        scopes_.pop_back();
      }
    }
    return out;
  }

  std::string OrderByText(const std::vector<OrderItem>& orderBy) {
    std::string out = " ORDER BY ";
    for (std::size_t i = 0; i < orderBy.size(); ++i) {
      // Jet's True is -1 and sorts before False; a bit's 1 sorts after 0: the direction turns over.
      const bool descending = orderBy[i].descending != IsBooleanColumn(*orderBy[i].expr);
      out += (i ? ", " : "") + Value(*orderBy[i].expr) + (descending ? " DESC" : "");
    }
    return out;
  }

  std::string SelectText(const Select& s, bool top) {
    if (!s.unionParts.empty()) return UnionText(s, top);
    std::vector<Entry> scope;
    for (const auto& r : s.from) scope.push_back({r.alias.empty() ? r.name : r.alias, r.derived ? "" : r.name});
    scopes_.push_back(std::move(scope));
    std::string out = "SELECT ";
    if (s.distinctRow) {
      if (toSql_ && !DistinctRowDoesNothing(s)) {
        RequireKeysShown(s);
        out += "DISTINCT ";
      }
    } else if (s.distinct) {
      out += "DISTINCT ";
    }
    if (s.top) {
      out += "TOP " + std::to_string(*s.top) + (s.topPercent ? " PERCENT " : " ");
      // Jet's TOP of an ordered query keeps the rows tied with the last one, as T-SQL's WITH TIES does.
      if (toSql_ && !s.orderBy.empty()) out += "WITH TIES ";
      if (!toSql_ && !s.orderBy.empty() && !s.withTies)
        out_.notes.push_back("Access 的 TOP 还返回与最后一行并列的行 (SQL Server 的 TOP 没有 WITH TIES)");
    }
    // A column shown twice under one name: Jet calls each by its table (Customers.CompanyName).
    std::map<std::string, int> names;
    for (const auto& item : s.items)
      if (item.expr) ++names[text::AsciiLower(item.alias.empty() && item.expr->kind == Expr::Kind::Column ? item.expr->text : item.alias)];
    int unnamed = 0;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      const SelectItem& item = s.items[i];
      out += i ? ", " : "";
      if (item.star) {
        out += item.starQualifier.empty() ? "*" : Name(item.starQualifier) + ".*";
        continue;
      }
      out += Value(*item.expr);
      // A view's columns all need names: Jet names an expression Expr1000, Expr1001, ….
      std::string alias = item.alias;
      if (alias.empty() && item.expr->kind != Expr::Kind::Column) alias = "Expr" + std::to_string(1000 + unnamed++);
      if (alias.empty() && !item.expr->qualifier.empty() && names[text::AsciiLower(item.expr->text)] > 1)
        alias = item.expr->qualifier + "." + item.expr->text;
      if (!alias.empty()) out += " AS " + Name(alias);
    }
    if (!s.from.empty()) out += " FROM " + FromText(s);
    if (s.where) out += " WHERE " + Cond(*s.where);
    if (!s.groupBy.empty()) {
      out += " GROUP BY ";
      for (std::size_t i = 0; i < s.groupBy.size(); ++i) out += (i ? ", " : "") + Value(*s.groupBy[i]);
    }
    if (s.having) out += " HAVING " + Cond(*s.having);
    if (!s.orderBy.empty()) {
      // T-SQL takes ORDER BY in a view or subquery only with TOP; a view has no order of its own.
      if (toSql_ && !s.top) {
        if (top) out_.notes.push_back("ORDER BY 没有保留 (SQL Server 的视图不保持行的顺序)");
      } else {
        out += OrderByText(s.orderBy);
      }
    }
    scopes_.pop_back();
    return out;
  }

  bool toSql_;
  bool fromAccess_;
  const TranslateOptions& options_;
  Translation& out_;
  std::vector<std::vector<Entry>> scopes_;
  std::map<std::string, std::vector<ColumnInfo>> columns_;
  std::map<std::string, std::vector<std::vector<std::string>>> keys_;
};

}  // namespace

Translation TranslateSelect(const std::string& sql, DialectId from, DialectId to, const TranslateOptions& options) {
  Translation out;
  std::vector<Statement> statements;
  try {
    statements = Parse(sql, DialectFor(from));
  } catch (const DbError& e) {
    out.problem = std::string("语句无法解析: ") + e.what();
    return out;
  }
  // A server keeps a view as the whole CREATE VIEW statement: its SELECT is the query.
  if (statements.size() != 1 ||
      (statements[0].kind != Statement::Kind::Select && statements[0].kind != Statement::Kind::CreateView)) {
    out.problem = "不是一个 SELECT 语句";
    return out;
  }
  try {
    Writer w(from, to, options, out);
    out.sql = w.TopSelect(*statements[0].select);
  } catch (const Untranslatable& u) {
    out.sql.clear();
    out.notes.clear();
    out.problem = u.why;
  }
  return out;
}

}  // namespace vt::db::sql
