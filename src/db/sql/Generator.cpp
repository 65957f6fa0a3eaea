#include "db/sql/Generator.h"

#include <cmath>
#include <cstdio>

#include "db/Error.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Dialect.h"
#include "db/sql/Library.h"

namespace vt::db::sql {

std::string Generator::QuoteName(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

std::string Generator::QuoteText(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

namespace {

std::string RealText(double d) {
  if (!std::isfinite(d)) return "NULL";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

bool IsText(const Expr& e) { return e.type.type == ValueType::Text; }
bool IsDecimal(const Expr& e) { return e.type.type == ValueType::Decimal; }

// Operands a decimal meets exactly: as decimal text, compared by value.
bool DecimalPeer(const Expr& e) {
  const ValueType t = e.type.type;
  return t == ValueType::Decimal || t == ValueType::Int || t == ValueType::Currency || t == ValueType::Bool ||
         t == ValueType::Null;
}

// The SQLite operator of a binary expression written as "(a op b)", or empty when it is written otherwise.
std::string PlainOperator(const Expr& e, const Dialect& dialect) {
  if (e.kind != Expr::Kind::Binary) return {};
  const std::string& op = e.text;
  ValueType ta = e.args[0]->type.type, tb = e.args[1]->type.type;
  if (op == "AND" || op == "OR" || op == "*") return op;
  if (op == "+" && e.type.type == ValueType::Text) return "||";
  if ((op == "+" || op == "-") &&
      (dialect.IsAccess() || ta != ValueType::DateTime || tb != ValueType::DateTime)) {
    return op;
  }
  return {};
}

}  // namespace

std::string SqliteItemName(const SelectItem& item, std::size_t index) {
  return item.outputName.empty() ? "vt_col" + std::to_string(index + 1) : item.outputName;
}

std::string Generator::LiteralSql(const Variant& v) const {
  switch (v.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Bool:
      return *v.get<bool>() ? std::to_string(dialect_.trueValue) : "0";
    case Variant::Type::Int:
      return std::to_string(*v.get<std::int64_t>());
    case Variant::Type::Double:
      return RealText(*v.get<double>());
    case Variant::Type::Currency:
      return std::to_string(v.get<Currency>()->scaled);
    case Variant::Type::Decimal:
      return QuoteText(v.get<Decimal>()->ToText());
    case Variant::Type::DateTime:
      return RealText(v.get<DateTime>()->serial);
    case Variant::Type::Text:
      return QuoteText(*v.get<std::string>());
    case Variant::Type::Bytes: {
      static const char* kHex = "0123456789ABCDEF";
      std::string s = "X'";
      for (std::uint8_t b : *v.get<Bytes>()) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
      }
      return s + "'";
    }
  }
  return "NULL";
}

Collation CollationOfOperands(const Expr& e, const Expr* other) {
  const std::string* name = nullptr;
  auto implicit = [](const Expr& x) -> const std::string* {
    if (x.kind == Expr::Kind::Column && x.column != nullptr && !x.column->collation.empty())
      return &x.column->collation;
    return nullptr;
  };
  if (!e.collation.empty()) {
    name = &e.collation;
  } else if (other != nullptr && !other->collation.empty()) {
    name = &other->collation;
  } else if ((name = implicit(e)) == nullptr && other != nullptr) {
    name = implicit(*other);
  }
  Collation c;
  if (name != nullptr) CollationOf(*name, c);
  return c;
}

std::string Generator::Operand(const Expr& e, bool textCollate, const Expr* other) {
  if (IsDecimal(e)) return "(" + DecimalSql(e) + " COLLATE VT_DECIMAL)";
  std::string s = ExprSql(e);
  if (!textCollate) return s;
  // Jet compares without regard to case; T-SQL in the collation, trailing blanks never counting.
  const char* collation = dialect_.IsAccess() ? "NOCASE" : SqliteCollationName(CollationOfOperands(e, other));
  return "(" + s + " COLLATE " + collation + ")";
}

namespace {

// Money columns, conversions to a column's type and subqueries give money as stored: ten-thousandths in
// an integer. Every other form computes with its value, a double.
bool StoredForm(const Expr& e) {
  return e.type.type == ValueType::Currency &&
         (e.kind == Expr::Kind::Column || e.kind == Expr::Kind::Convert || e.kind == Expr::Kind::Subquery);
}

// Forms whose SQLite value is already a decimal's text: columns, conversions, subqueries and the native
// decimal operations. Literals are written as numbers where they meet other types, as their text otherwise.
bool DecimalTextForm(const Expr& e) {
  if (e.type.type != ValueType::Decimal) return false;
  switch (e.kind) {
    case Expr::Kind::Column:
    case Expr::Kind::Convert:
    case Expr::Kind::Subquery:
    case Expr::Kind::Binary:
    case Expr::Kind::Unary:
    case Expr::Kind::Cast:
    case Expr::Kind::Case:
      return true;
    case Expr::Kind::Call:
      for (const char* name : {"SUM", "AVG", "MIN", "MAX", "ABS"})
        if (SameName(e.text, name) && e.qualifier.empty()) return true;
      // Rounded exactly in the decimal's own digits.
      for (const char* name : {"ROUND", "FLOOR", "CEILING", "INT", "FIX"})
        if (SameName(e.text, name) && e.qualifier.empty() && IsDecimalSize(e.type.size)) return true;
      return false;
    default:
      return false;
  }
}

// CCur(x) and CAST(x AS money): a money value as it is.
bool MoneyConversion(const Expr& e) {
  return !e.args.empty() && ((e.kind == Expr::Kind::Call && e.qualifier.empty() && SameName(e.text, "CCUR")) ||
                             (e.kind == Expr::Kind::Cast && e.text == "MONEY"));
}

// A number literal that money holds.
bool MoneyLiteral(const Expr& e) {
  if (e.kind != Expr::Kind::Literal || (e.value.type() != Variant::Type::Int && e.value.type() != Variant::Type::Double &&
                                        e.value.type() != Variant::Type::Decimal))
    return false;
  try {
    MoneyOf(e.numberText.empty() ? e.value : Variant(e.numberText));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void CheckSize(const std::string& s) {
  // A few forms repeat an operand; a statement nested to make that explode is refused, not run.
  if (s.size() > 4'000'000) throw DbError("语句太复杂: 生成的 SQL 超过限度");
}

}  // namespace

std::string Generator::ExprSql(const Expr& e) {
  std::string s = NodeSql(e);
  if (StoredForm(e)) s = "(" + s + " / 10000.0)";
  CheckSize(s);
  return s;
}

std::string Generator::MoneySql(const Expr& e) {
  if (e.kind == Expr::Kind::Literal) {
    if (e.value.IsNull()) return "NULL";
    try {
      // A decimal text, or a number as written, exactly.
      return std::to_string(MoneyOf(e.numberText.empty() ? e.value : Variant(e.numberText)).scaled);
    } catch (const std::exception&) {
      // not money: the statement fails as it runs, with the engine's message
    }
  }
  if (StoredForm(e)) {
    std::string s = NodeSql(e);
    CheckSize(s);
    return s;
  }
  if (MoneyConversion(e)) {
    const Expr& arg = *e.args[0];
    if (arg.type.type == ValueType::Currency ||
        (arg.kind == Expr::Kind::Literal && arg.value.type() == Variant::Type::Text))
      return MoneySql(arg);
    if (arg.type.type == ValueType::Decimal) return "vt_money(" + DecimalSql(arg) + ")";
    // An integer is a whole number of ten-thousandths apart; past money's range SQLite's integers overflow.
    if (arg.type.type == ValueType::Int && arg.kind != Expr::Kind::Literal) return "(" + ExprSql(arg) + " * 10000)";
    if (arg.kind == Expr::Kind::Literal && arg.value.type() == Variant::Type::Int) return MoneySql(arg);
  }
  if (e.type.type == ValueType::Currency) {
    // Forms that keep money exact work on it as stored; an overflow leaves the integers and is refused as
    // the result is read. smallmoney arithmetic stays within smallmoney, which is an int of ten-thousandths.
    std::string s = ExactMoneySql(e);
    if (!s.empty() && e.type.size == kSmallMoneySize && e.kind == Expr::Kind::Binary)
      s = "vt_intcheck(" + s + ", 32, '将表达式转换为数据类型 smallmoney 时出现算术溢出错误')";
    if (!s.empty()) {
      CheckSize(s);
      return s;
    }
  }
  return "vt_money(" + ExprSql(e) + ")";
}

std::string Generator::ExactMoneySql(const Expr& e) {
  auto whole = [](const Expr& x) {
    return x.type.type == ValueType::Currency || x.type.type == ValueType::Int ||
           (x.kind == Expr::Kind::Literal && x.value.type() != Variant::Type::Text);
  };
  switch (e.kind) {
    case Expr::Kind::Unary:
      if (e.text == "-") return "(-" + MoneySql(*e.args[0]) + ")";
      return {};
    case Expr::Kind::Binary: {
      const Expr& a = *e.args[0];
      const Expr& b = *e.args[1];
      if ((e.text == "+" || e.text == "-") && whole(a) && whole(b))
        return "(" + MoneySql(a) + " " + e.text + " " + MoneySql(b) + ")";
      if (e.text == "*" && a.type.type == ValueType::Currency && b.type.type == ValueType::Int)
        return "(" + MoneySql(a) + " * " + ExprSql(b) + ")";
      if (e.text == "*" && a.type.type == ValueType::Int && b.type.type == ValueType::Currency)
        return "(" + ExprSql(a) + " * " + MoneySql(b) + ")";
      if (e.text == "/" && a.type.type == ValueType::Currency && b.type.type == ValueType::Currency)
        return "vt_money_div(" + MoneySql(a) + ", " + MoneySql(b) + ", 1)";
      if (e.text == "/" && a.type.type == ValueType::Currency && b.type.type == ValueType::Int)
        return "vt_money_div(" + MoneySql(a) + ", " + ExprSql(b) + ", 0)";
      return {};
    }
    case Expr::Kind::Call: {
      // AVG of money: the exact sum over the count, as stored.
      if (SameName(e.text, "AVG") && e.qualifier.empty() && e.args.size() == 1 &&
          e.args[0]->type.type == ValueType::Currency) {
        const std::string x = (e.distinct ? "DISTINCT " : "") + MoneySql(*e.args[0]);
        return "vt_money_div(SUM(" + x + "), COUNT(" + x + "), 0)";
      }
      // Functions that hand one of their arguments back, or add them up: the arguments as stored.
      static const char* const kThrough[] = {"SUM", "MIN", "MAX", "ABS", "ISNULL", "COALESCE", "IIF", "NULLIF"};
      bool through = false;
      for (const char* name : kThrough) through = through || SameName(e.text, name);
      if (!through || !e.qualifier.empty()) return {};
      const FunctionDef* f = dialect_.FindFunction(e.text);
      if (f == nullptr) return {};
      const std::size_t first = SameName(e.text, "IIF") ? 1 : 0;  // IIf's condition stays as it is
      std::vector<std::string> args;
      for (std::size_t i = 0; i < e.args.size(); ++i) {
        if (i >= first && !whole(*e.args[i]) && e.args[i]->type.type != ValueType::Null) return {};
        args.push_back(i >= first ? MoneySql(*e.args[i]) : ExprSql(*e.args[i]));
      }
      return f->generate(e, args, *this);
    }
    case Expr::Kind::Case:
      return CaseSql(e, true);
    default:
      return {};
  }
}

std::string Generator::DecimalSql(const Expr& e) {
  switch (e.type.type) {
    case ValueType::Decimal: {
      if (e.kind == Expr::Kind::Literal) {
        if (e.value.IsNull()) return "NULL";
        // A literal converted to a column's scale holds that value; one as written its text.
        if (const Decimal* exact = e.value.get<Decimal>()) return QuoteText(exact->ToText());
        Decimal d;
        if (!e.numberText.empty() && Decimal::FromText(e.numberText, d)) return QuoteText(d.ToText());
        return QuoteText(e.value.AsDecimal().ToText());
      }
      // Any other form (a substitute, a function handing an argument back) is made the decimal of its type.
      std::string s = DecimalTextForm(e) ? NodeSql(e)
                                         : "vt_decimal('c', " + ExprSql(e) + ", NULL, " + std::to_string(e.type.size) + ")";
      CheckSize(s);
      return s;
    }
    case ValueType::Currency:
      return "vt_decimal('m', " + MoneySql(e) + ", NULL, 0)";
    case ValueType::Int:
    case ValueType::Bool:
      if (e.kind == Expr::Kind::Literal && !e.value.IsNull()) return QuoteText(std::to_string(e.value.AsInt()));
      return "CAST(" + ExprSql(e) + " AS TEXT)";
    default:
      return ExprSql(e);
  }
}

std::string Generator::StoredSql(const Expr& e, FieldKind kind) {
  // A value for a decimal column has been made a decimal of its shape already.
  if (IsDecimal(e)) return DecimalSql(e);
  return ValueTypeOf(kind) == ValueType::Currency ? MoneySql(e) : ExprSql(e);
}

std::string Generator::ItemSql(const Expr& e) {
  if (IsDecimal(e)) return DecimalSql(e);
  return e.type.type == ValueType::Currency ? MoneySql(e) : ExprSql(e);
}

std::string Generator::NodeSql(const Expr& e) {
  std::string s = UncheckedNodeSql(e);
  // T-SQL integer arithmetic fails beyond int (or bigint) where SQLite would go on in floating point.
  const bool arithmetic = (e.kind == Expr::Kind::Binary && (e.text == "+" || e.text == "-" || e.text == "*")) ||
                          (e.kind == Expr::Kind::Unary && e.text == "-");
  if (arithmetic && !dialect_.IsAccess() && e.type.type == ValueType::Int)
    return "vt_intcheck(" + s + (e.type.kind == FieldKind::Largeint ? ", 64)" : ", 32)");
  // int / int passes int only for the smallest int divided by -1.
  if (e.kind == Expr::Kind::Binary && e.text == "/" && !dialect_.IsAccess() && e.type.type == ValueType::Int &&
      e.type.kind != FieldKind::Largeint)
    return "vt_intcheck(" + s + ", 32)";
  // DATEDIFF counts in an int.
  if (e.kind == Expr::Kind::Call && e.qualifier.empty() && SameName(e.text, "DATEDIFF") && !dialect_.IsAccess())
    return "vt_intcheck(" + s +
           ", 32, 'datediff 函数导致溢出。两个日期/时间实例之间的日期部分数目过大。请尝试使用精度较低的日期部分的 "
           "datediff。')";
  return s;
}

std::string Generator::UncheckedNodeSql(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Literal:
      if (const Currency* c = e.value.get<Currency>()) return RealText(c->ToDouble());
      if (const Decimal* d = e.value.get<Decimal>()) return RealText(d->ToDouble());
      return LiteralSql(e.value);
    case Expr::Kind::Column:
      if (e.qualifier == "\x01alias") return QuoteName(e.text);
      return e.source->sqlAlias + "." + QuoteName(e.column->name);
    case Expr::Kind::Star:
      return "*";
    case Expr::Kind::Unary:
      if (e.text == "NOT") return "(NOT " + ExprSql(*e.args[0]) + ")";
      if (IsDecimal(e)) return "vt_decimal('n', " + DecimalSql(*e.args[0]) + ", NULL, " + std::to_string(e.type.size) + ")";
      return "(-" + ExprSql(*e.args[0]) + ")";
    case Expr::Kind::Binary: {
      const Expr& a = *e.args[0];
      const Expr& b = *e.args[1];
      const std::string& op = e.text;
      // Decimal arithmetic is exact, at the result's precision and scale.
      if (IsDecimal(e) && (op == "+" || op == "-" || op == "*" || op == "/" || op == "MOD")) {
        return "vt_decimal('" + std::string(op == "MOD" ? "%" : op) + "', " + DecimalSql(a) + ", " + DecimalSql(b) +
               ", " + std::to_string(e.type.size) + ")";
      }
      // A chain of one operator is written flat, "(a + b + c)": SQLite's parser would overflow on a long
      // chain nested one parenthesis per operator.
      std::string plain = PlainOperator(e, dialect_);
      if (!plain.empty()) {
        // The chain is checked once, as a whole.
        std::string left;
        if (PlainOperator(a, dialect_) == plain) {
          left = UncheckedNodeSql(a);
          left = left.substr(1, left.size() - 2);
        } else {
          left = ExprSql(a);
        }
        return "(" + left + " " + plain + " " + ExprSql(b) + ")";
      }
      if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
        // A decimal compares by value with decimals, integers and money, as a double with a double.
        if ((IsDecimal(a) && DecimalPeer(b)) || (IsDecimal(b) && DecimalPeer(a)))
          return "(" + DecimalSql(a) + " COLLATE VT_DECIMAL " + op + " " + DecimalSql(b) + ")";
        if (IsDecimal(a) || IsDecimal(b)) {
          auto real = [&](const Expr& x) { return IsDecimal(x) ? "CAST(" + ExprSql(x) + " AS REAL)" : ExprSql(x); };
          return "(" + real(a) + " " + op + " " + real(b) + ")";
        }
        // Money with money, or with a number written out, compares exactly, as stored.
        if ((a.type.type == ValueType::Currency || MoneyLiteral(a)) &&
            (b.type.type == ValueType::Currency || MoneyLiteral(b)) &&
            (a.type.type == ValueType::Currency || b.type.type == ValueType::Currency))
          return "(" + MoneySql(a) + " " + op + " " + MoneySql(b) + ")";
        bool text = IsText(a) && IsText(b);
        return "(" + Operand(a, text, &b) + " " + op + " " + ExprSql(b) + ")";
      }
      // A chain a & b & c is one call with each operand written once: NULL only when all are.
      if (op == "&") {
        std::vector<const Expr*> operands;
        const Expr* left = &e;
        while (left->kind == Expr::Kind::Binary && left->text == "&") {
          operands.push_back(left->args[1].get());
          left = left->args[0].get();
        }
        operands.push_back(left);
        // SQLite takes at most 127 arguments: longer chains are calls of calls, which means the same.
        std::string s;
        std::size_t inCall = 0;
        for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
          if (inCall == 100) {
            s = "vt_amp(" + s + ")";
            inCall = 1;
          }
          s += (s.empty() ? "" : ", ") + TextOfSql(**it, ExprSql(**it));
          ++inCall;
        }
        return "vt_amp(" + s + ")";
      }
      // T-SQL datetimes count days from 1900-01-01, two days after the serials' origin.
      if (!dialect_.IsAccess() && a.type.type == ValueType::DateTime && b.type.type == ValueType::DateTime &&
          (op == "+" || op == "-")) {
        return "(" + ExprSql(a) + " " + op + " " + ExprSql(b) + (op == "+" ? " - 2.0)" : " + 2.0)");
      }
      if (op == "/") {
        bool intDiv = !dialect_.IsAccess() && a.type.type == ValueType::Int && b.type.type == ValueType::Int;
        return std::string(intDiv ? "vt_idiv(" : "vt_div(") + ExprSql(a) + ", " + ExprSql(b) + ")";
      }
      if (op == "\\") return "vt_idiv(" + ExprSql(a) + ", " + ExprSql(b) + ")";
      if (op == "MOD") {
        const bool whole = dialect_.IsAccess() || e.type.type == ValueType::Int;
        return std::string(whole ? "vt_mod(" : "vt_fmod(") + ExprSql(a) + ", " + ExprSql(b) + ")";
      }
      return "(" + ExprSql(a) + " " + op + " " + ExprSql(b) + ")";
    }
    case Expr::Kind::Between: {
      if (IsDecimal(*e.args[0]))
        return "(" + DecimalSql(*e.args[0]) + " COLLATE VT_DECIMAL" + (e.negated ? " NOT" : "") + " BETWEEN " +
               DecimalSql(*e.args[1]) + " AND " + DecimalSql(*e.args[2]) + ")";
      bool text = IsText(*e.args[0]);
      return "(" + Operand(*e.args[0], text) + (e.negated ? " NOT" : "") + " BETWEEN " + ExprSql(*e.args[1]) +
             " AND " + ExprSql(*e.args[2]) + ")";
    }
    case Expr::Kind::InList: {
      if (IsDecimal(*e.args[0])) {
        std::string s = "(" + DecimalSql(*e.args[0]) + " COLLATE VT_DECIMAL" + (e.negated ? " NOT" : "") + " IN (";
        for (std::size_t i = 1; i < e.args.size(); ++i) s += (i > 1 ? ", " : "") + DecimalSql(*e.args[i]);
        return s + "))";
      }
      bool text = IsText(*e.args[0]);
      std::string s = "(" + Operand(*e.args[0], text) + (e.negated ? " NOT" : "") + " IN (";
      for (std::size_t i = 1; i < e.args.size(); ++i) s += (i > 1 ? ", " : "") + ExprSql(*e.args[i]);
      return s + "))";
    }
    case Expr::Kind::InSelect: {
      // Money from the subquery comes as stored.
      const bool money = !e.subquery->items.empty() && e.subquery->items[0].expr->type.type == ValueType::Currency;
      if (!e.subquery->items.empty() && (IsDecimal(*e.subquery->items[0].expr) || IsDecimal(*e.args[0]))) {
        // Both sides as decimal texts: the subquery's money (as stored) and other numbers made decimals.
        std::string values = SelectSql(*e.subquery);
        const Expr& item = *e.subquery->items[0].expr;
        if (!IsDecimal(item)) {
          values = std::string("SELECT vt_decimal(") + (money ? "'m'" : "'c'") + ", " +
                   QuoteName(SqliteItemName(e.subquery->items[0], 0)) + ", NULL, 0) FROM (" + values + ")";
        }
        return "(" + DecimalSql(*e.args[0]) + " COLLATE VT_DECIMAL" + (e.negated ? " NOT" : "") + " IN (" + values +
               "))";
      }
      return "(" + (money ? MoneySql(*e.args[0]) : Operand(*e.args[0], IsText(*e.args[0]))) +
             (e.negated ? " NOT" : "") + " IN (" + SelectSql(*e.subquery) + "))";
    }
    case Expr::Kind::Like: {
      std::string s = "vt_like(" + ExprSql(*e.args[0]) + ", " + ExprSql(*e.args[1]);
      if (!dialect_.IsAccess()) {
        // T-SQL: the escape (NULL when none) and the collation's case and accent sensitivity.
        const Collation c = CollationOfOperands(*e.args[0], e.args[1].get());
        s += ", " + (e.args.size() > 2 ? ExprSql(*e.args[2]) : std::string("NULL")) + ", " +
             std::to_string((c.caseSensitive ? 1 : 0) + (c.accentSensitive ? 0 : 2));
      } else if (e.args.size() > 2) {
        s += ", " + ExprSql(*e.args[2]);
      }
      s += ")";
      return e.negated ? "(NOT " + s + ")" : s;
    }
    case Expr::Kind::IsNull:
      return "(" + ExprSql(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    case Expr::Kind::Call: {
      const FunctionDef* f =
          e.qualifier.empty() ? dialect_.FindFunction(e.text) : FindNativeRoutine(dialect_.id, e.text);
      if (f == nullptr) throw DbError("未知的函数 '" + e.text + "'");
      std::vector<std::string> args;
      for (const ExprPtr& a : e.args) args.push_back(ExprSql(*a));
      return f->generate(e, args, *this);
    }
    case Expr::Kind::Case:
      return CaseSql(e, false);
    case Expr::Kind::Subquery: {
      const Select& sub = *e.subquery;
      if (sub.items.size() != 1 || sub.items[0].star) return "(" + SelectSql(sub) + ")";
      // A second row is an error, not a value passed over (two rows are enough to tell).
      return "(SELECT vt_single_value(" + QuoteName(SqliteItemName(sub.items[0], 0)) + ") FROM (SELECT * FROM (" +
             SelectSql(sub) + ") LIMIT 2))";
    }
    case Expr::Kind::Exists:
      return "(EXISTS (" + SelectSql(*e.subquery) + "))";
    case Expr::Kind::Cast:
      if (IsDecimal(e))
        return "vt_decimal('c', " + DecimalSql(*e.args[0]) + ", NULL, " + std::to_string(e.type.size) + ")";
      return CastSql(e, ExprSql(*e.args[0]));
    case Expr::Kind::Convert: {
      std::string name = e.column != nullptr ? e.column->name : std::string();
      // Into or out of a decimal the value goes as exact text.
      const bool exact = IsDecimal(e) || IsDecimal(*e.args[0]);
      return "vt_conv(" + (exact ? DecimalSql(*e.args[0]) : ExprSql(*e.args[0])) + ", " + std::to_string(static_cast<int>(e.type.kind)) + ", " +
             std::to_string(e.type.size) + ", " + QuoteText(name) + ")";
    }
    case Expr::Kind::Variable:
      throw DbError("不支持变量 '@" + e.text + "'");
  }
  return "NULL";
}

std::string Generator::CaseSql(const Expr& e, bool storedMoney) {
  std::string s = "(CASE";
  std::size_t first = 0;
  if (e.hasOperand) {
    s += " " + Operand(*e.args[0], IsText(*e.args[0]));
    first = 1;
  }
  auto result = [&](const Expr& r) {
    // Every branch of a decimal CASE gives the decimal of the CASE's own shape (1.5 beside 2.25 is 1.50).
    if (IsDecimal(e)) {
      if (r.type.type == ValueType::Decimal && r.type.size == e.type.size) return DecimalSql(r);
      return "vt_decimal('c', " + DecimalSql(r) + ", NULL, " + std::to_string(e.type.size) + ")";
    }
    return storedMoney ? MoneySql(r) : ExprSql(r);
  };
  std::size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
  for (std::size_t i = first; i + 1 < pairsEnd; i += 2) {
    s += " WHEN " + ExprSql(*e.args[i]) + " THEN " + result(*e.args[i + 1]);
  }
  if (e.hasElse) s += " ELSE " + result(*e.args.back());
  return s + " END)";
}

std::string Generator::UnionSql(const Select& u) {
  const CatalogTable& result = *u.from.front().table;
  std::string s;
  for (std::size_t k = 0; k < u.unionParts.size(); ++k) {
    const Select& part = *u.unionParts[k];
    if (k) s += u.unionAll[k - 1] ? " UNION ALL " : " UNION ";
    // SQLite compares the rows of a compound in the collations of its first part's columns.
    std::vector<std::string> collations;
    if (k == 0) {
      for (const CatalogColumn& c : result.columns) {
        if (ValueTypeOf(c.kind, c.size) != ValueType::Text) {
          collations.emplace_back();
          continue;
        }
        Collation collation;
        if (!c.collation.empty()) CollationOf(c.collation, collation);
        collations.push_back(dialect_.IsAccess() ? "NOCASE" : SqliteCollationName(collation));
      }
    }
    // A part with its own ORDER BY or LIMIT, or a union itself, is no part of a compound but a subquery is.
    const bool own = part.top || !part.orderBy.empty() || !part.unionParts.empty();
    const std::string sql = SelectSql(part, false, collations);
    s += own ? "SELECT * FROM (" + sql + ")" : sql;
  }
  return s;
}

std::string Generator::SelectSql(const Select& select, bool withRowid) { return SelectSql(select, withRowid, {}); }

std::string Generator::SelectSql(const Select& select, bool withRowid, const std::vector<std::string>& collations) {
  std::string s = "SELECT ";
  if (select.distinct) s += "DISTINCT ";
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    if (i) s += ", ";
    s += ItemSql(*select.items[i].expr);
    if (i < collations.size() && !collations[i].empty()) s += " COLLATE " + collations[i];
    s += " AS " + QuoteName(SqliteItemName(select.items[i], i));
  }
  if (withRowid && select.from.size() == 1) {
    s += ", " + select.from[0].sqlAlias + "." + select.from[0].table->RowidName() + " AS \"vt__rowid\"";
  }
  const std::string head = s;
  const std::size_t bodyStart = s.size();
  for (std::size_t i = 0; i < select.from.size(); ++i) {
    const TableRef& r = select.from[i];
    std::string src = r.derived                                ? "(" + SelectSql(*r.derived) + ")"
                      : i == 0 && !select.unionParts.empty() ? "(" + UnionSql(select) + ")"
                                                             : r.table->source;
    src += " AS " + r.sqlAlias;
    if (i == 0) {
      s += " FROM " + src;
      continue;
    }
    switch (r.join) {
      case TableRef::Join::None:
      case TableRef::Join::Cross:
        s += " CROSS JOIN " + src;
        break;
      case TableRef::Join::Inner:
        s += " JOIN " + src;
        break;
      case TableRef::Join::Left:
        s += " LEFT JOIN " + src;
        break;
      case TableRef::Join::Right:
        s += " RIGHT JOIN " + src;
        break;
    }
    if (r.on) s += " ON " + ExprSql(*r.on);
  }
  if (select.where) s += " WHERE " + ExprSql(*select.where);
  if (!select.groupBy.empty()) {
    s += " GROUP BY ";
    for (std::size_t i = 0; i < select.groupBy.size(); ++i) {
      const Expr& g = *select.groupBy[i];
      s += (i ? ", " : "") + (g.type.type == ValueType::Currency ? MoneySql(g) : IsDecimal(g) ? DecimalSql(g) : Operand(g, IsText(g)));
    }
  }
  if (select.having) s += " HAVING " + ExprSql(*select.having);
  // The sort keys, which the ORDER BY and a window over the same rows both read: an ordinal stands for its
  // item's expression.
  std::vector<std::string> keys;
  for (const OrderItem& o : select.orderBy) {
    const Expr* e = o.expr.get();
    if (e->kind == Expr::Kind::Literal && e->value.type() == Variant::Type::Int) {
      const auto n = *e->value.get<std::int64_t>();
      if (n >= 1 && static_cast<std::size_t>(n) <= select.items.size() && select.items[n - 1].expr)
        e = select.items[n - 1].expr.get();
    }
    keys.push_back(e == o.expr.get() && e->kind == Expr::Kind::Literal ? ExprSql(*e) : Operand(*e, IsText(*e)));
  }
  auto orderOf = [&](const std::vector<std::string>& by) {
    std::string out;
    for (std::size_t i = 0; i < by.size(); ++i) out += (i ? ", " : "") + by[i] + (select.orderBy[i].descending ? " DESC" : "");
    return out;
  };
  const std::string body = s.substr(bodyStart);
  if (!keys.empty()) s += " ORDER BY " + orderOf(keys);
  if (!select.top) return s;
  // How many rows TOP keeps: n, or the share of the rows rounded up as both engines do.
  std::string n = std::to_string(*select.top);
  if (select.topPercent) n = "(SELECT (COUNT(*) * " + n + " + 99) / 100 FROM (" + s + "))";
  if (keys.empty() || !(select.withTies || dialect_.IsAccess())) return s + " LIMIT " + n;
  // With ties: the rows that rank within n in the order (those tied with the n-th share its rank); after
  // DISTINCT, ranked among the distinct rows.
  std::string ranked = "SELECT RANK() OVER (ORDER BY " + orderOf(keys) + ") AS \"vt__rank\"" + body;
  if (select.distinct) {
    std::string keyItems;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      named.push_back("\"vt__key" + std::to_string(i) + "\"");
      keyItems += ", " + keys[i] + " AS " + named.back();
    }
    ranked = "SELECT RANK() OVER (ORDER BY " + orderOf(named) + ") AS \"vt__rank\" FROM (" + head + keyItems + body + ")";
  }
  return s + " LIMIT (SELECT COUNT(*) FROM (" + ranked + ") WHERE \"vt__rank\" <= " + n + ")";
}

}  // namespace vt::db::sql
