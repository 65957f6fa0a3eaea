#include "db/sql/Library.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "db/Error.h"
#include "db/sql/AccessFormat.h"
#include "db/sql/Calendar.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Generator.h"
#include "db/sql/NativeFunctions.h"
#include "db/sql/SqliteValues.h"
#include "db/sql/TypePass.h"
#include "text/Encoding.h"
#include "text/Pinyin.h"

namespace vt::db::sql {

namespace {

// ---------------------------------------------------------------- typing

ExprType Typed(ValueType t, TypePass& pass) { return {t, KindOfValue(t, pass.dialect()), 0}; }

// A date argument: texts are read as dates (at once when literal); on SQL Server numbers count days from
// 1900-01-01.
void DateArg(Expr& e, std::size_t i, TypePass& pass) {
  if (i >= e.args.size()) return;
  ValueType t = e.args[i]->type.type;
  if (t == ValueType::Text || (!pass.dialect().IsAccess() && IsNumeric(t))) {
    pass.CoerceTo(e.args[i], ValueType::DateTime, FieldKind::DateTime);
  }
}

void NumberArg(Expr& e, std::size_t i, TypePass& pass) {
  if (i >= e.args.size()) return;
  ValueType t = e.args[i]->type.type;
  if (t == ValueType::Text) pass.CoerceTo(e.args[i], ValueType::Float, FieldKind::Float);
  if (t == ValueType::Bytes) pass.Fail(e.args[i]->pos, "函数 '" + e.text + "' 的参数不能是二进制数据");
}

void NumberArgs(Expr& e, TypePass& pass, std::size_t from = 0) {
  for (std::size_t i = from; i < e.args.size(); ++i) NumberArg(e, i, pass);
}

ExprType IntResult(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  return Typed(ValueType::Int, pass);
}
// InStr([start,] text, find[, compare]) and CHARINDEX(find, text[, start]): only start and compare are
// numbers.
ExprType PositionType(Expr& e, TypePass& pass) {
  if (pass.dialect().IsAccess()) {
    if (e.args.size() >= 3) NumberArg(e, 0, pass);
    NumberArg(e, 3, pass);
  } else {
    NumberArg(e, 2, pass);
  }
  return Typed(ValueType::Int, pass);
}
ExprType AnyToInt(Expr&, TypePass& pass) { return Typed(ValueType::Int, pass); }
ExprType FloatResult(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  return Typed(ValueType::Float, pass);
}
// POWER has its base's type: a decimal(p, s) gives decimal(38, s), money money, an integer its integer
// type, anything else float.
ExprType PowerType(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  ExprType base = e.args[0]->type;
  switch (base.type) {
    case ValueType::Decimal:
      return {ValueType::Decimal, FieldKind::BCD, DecimalSize({38, ShapeOfSize(base.size).scale})};
    case ValueType::Int:
      // tinyint and smallint give int.
      return base.kind == FieldKind::Largeint ? base : ExprType{ValueType::Int, FieldKind::Integer, 0};
    case ValueType::Currency:
      return base;
    default:
      return Typed(ValueType::Float, pass);
  }
}
// FLOOR, CEILING, ROUND, SIGN, Int, Fix, Round: the argument's own numeric type (a decimal's shape too).
ExprType SameNumber(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  ValueType t = e.args[0]->type.type;
  if (t == ValueType::Decimal && IsDecimalSize(e.args[0]->type.size)) return e.args[0]->type;
  if (t == ValueType::Bool) t = ValueType::Int;
  if (t == ValueType::Null || t == ValueType::Unknown) return Typed(ValueType::Float, pass);
  if (t == ValueType::DateTime)
    return Typed(pass.dialect().IsAccess() ? ValueType::Float : ValueType::DateTime, pass);
  if (!IsNumeric(t)) t = ValueType::Float;
  return Typed(t, pass);
}

// FLOOR, CEILING, Int, Fix: a decimal(p, s) gives a decimal(p, 0); other numbers keep their type.
ExprType WholeNumber(Expr& e, TypePass& pass) {
  ExprType t = SameNumber(e, pass);
  if (t.type == ValueType::Decimal && IsDecimalSize(t.size)) t.size = DecimalSize({ShapeOfSize(t.size).precision, 0});
  return t;
}

ExprType TextResult(Expr& e, TypePass& pass) {
  ExprType t = Typed(ValueType::Text, pass);
  if (!e.args.empty() && e.args[0]->type.type == ValueType::Text) t.kind = e.args[0]->type.kind;
  if (t.kind == FieldKind::Memo)
    t.kind = pass.dialect().IsAccess() ? FieldKind::WideString : FieldKind::String;
  return t;
}
// QUOTENAME gives nvarchar(258).
ExprType QuoteNameType(Expr& e, TypePass& pass) {
  (void)e;
  ExprType t = Typed(ValueType::Text, pass);
  t.kind = FieldKind::WideString;
  t.size = 258;
  return t;
}
ExprType TextWithNumbers(Expr& e, TypePass& pass) {
  NumberArgs(e, pass, 1);
  return TextResult(e, pass);
}
ExprType PlainText(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  return Typed(ValueType::Text, pass);
}
ExprType AnyToText(Expr&, TypePass& pass) { return Typed(ValueType::Text, pass); }

ExprType DatePartOfDate(Expr& e, TypePass& pass) {
  DateArg(e, 0, pass);
  return Typed(ValueType::Int, pass);
}
ExprType DateAddType(Expr& e, TypePass& pass) {
  NumberArg(e, 1, pass);
  DateArg(e, 2, pass);
  return Typed(ValueType::DateTime, pass);
}
ExprType DateDiffType(Expr& e, TypePass& pass) {
  DateArg(e, 1, pass);
  DateArg(e, 2, pass);
  return Typed(ValueType::Int, pass);
}
ExprType DatePartType(Expr& e, TypePass& pass) {
  DateArg(e, 1, pass);
  return Typed(ValueType::Int, pass);
}
ExprType DateNameType(Expr& e, TypePass& pass) {
  DateArg(e, 1, pass);
  ExprType t = Typed(ValueType::Text, pass);
  t.kind = FieldKind::WideString;
  t.size = 30;
  return t;
}
// STUFF(text, start, length, insert): the first argument's text type.
ExprType StuffType(Expr& e, TypePass& pass) {
  NumberArg(e, 1, pass);
  NumberArg(e, 2, pass);
  ExprType t = Typed(ValueType::Text, pass);
  if (e.args[0]->type.type == ValueType::Text) t.kind = e.args[0]->type.kind;
  return t;
}
ExprType DateSerialType(Expr& e, TypePass& pass) {
  NumberArgs(e, pass);
  return Typed(ValueType::DateTime, pass);
}
ExprType ToDate(Expr& e, TypePass& pass) {
  if (e.args[0]->type.type == ValueType::Text)
    pass.CoerceTo(e.args[0], ValueType::DateTime, FieldKind::DateTime);
  return Typed(ValueType::DateTime, pass);
}
ExprType ToInt(Expr& e, TypePass& pass) {
  ExprType t = Typed(ValueType::Int, pass);
  if (e.text == "CINT") t.kind = FieldKind::Smallint;
  return t;
}
ExprType ToFloat(Expr&, TypePass& pass) { return Typed(ValueType::Float, pass); }
ExprType ToCurrency(Expr&, TypePass& pass) { return Typed(ValueType::Currency, pass); }
ExprType ToBool(Expr&, TypePass& pass) { return Typed(ValueType::Bool, pass); }

// The type of a value chosen among the arguments from `from` on, every `step`th.
ExprType Merge(Expr& e, std::size_t from, TypePass& pass, std::size_t step = 1) {
  std::vector<const Expr*> choices;
  for (std::size_t i = from; i < e.args.size(); i += step) choices.push_back(e.args[i].get());
  return ChosenType(choices, pass.dialect());
}
ExprType IifType(Expr& e, TypePass& pass) { return Merge(e, 1, pass); }
ExprType CoalesceType(Expr& e, TypePass& pass) {
  if (e.args.size() < 2) pass.Fail(e.pos, "COALESCE 函数至少需要两个参数");
  return Merge(e, 0, pass);
}
ExprType FirstType(Expr& e, TypePass& pass) { return Merge(e, 0, pass); }
// Choose(index, choice…) and Switch(condition, value, …): the choices' type.
ExprType ChooseType(Expr& e, TypePass& pass) {
  NumberArg(e, 0, pass);
  return Merge(e, 1, pass);
}
ExprType SwitchType(Expr& e, TypePass& pass) {
  if (e.args.size() % 2 != 0) pass.Fail(e.pos, "Switch 的参数必须是成对的条件和值");
  return Merge(e, 1, pass, 2);
}
ExprType ReplaceType(Expr& e, TypePass& pass) {
  NumberArgs(e, pass, 3);
  return TextResult(e, pass);
}
ExprType ByteType(Expr&, TypePass& pass) {
  ExprType t = Typed(ValueType::Int, pass);
  t.kind = FieldKind::Smallint;
  return t;
}
ExprType StrCompType(Expr& e, TypePass& pass) {
  NumberArg(e, 2, pass);
  return Typed(ValueType::Int, pass);
}

// ---------------------------------------------------------------- generating

std::string CallSql(const char* name, const std::vector<std::string>& args) {
  std::string s = std::string(name) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
  return s + ")";
}

std::string TypeCode(const Expr& e) { return std::to_string(static_cast<int>(e.type.type)); }

// Arguments that functions read as text get the engine's text of their value.
std::vector<std::string> TextArgs(const Expr& call, const std::vector<std::string>& a,
                                  std::initializer_list<int> which) {
  std::vector<std::string> out = a;
  for (int i : which) {
    auto k = static_cast<std::size_t>(i);
    if (k < a.size()) out[k] = TextOfSql(*call.args[k], a[k]);
  }
  return out;
}

#define NATIVE_GEN(fn, native, ...)                                              \
  std::string fn(const Expr& e, const std::vector<std::string>& a, Generator&) { \
    return CallSql(native, TextArgs(e, a, {__VA_ARGS__}));                       \
  }

NATIVE_GEN(GenYear, "vt_year")
NATIVE_GEN(GenMonth, "vt_month")
NATIVE_GEN(GenDay, "vt_day")
NATIVE_GEN(GenHour, "vt_hour")
NATIVE_GEN(GenMinute, "vt_minute")
NATIVE_GEN(GenSecond, "vt_second")
NATIVE_GEN(GenWeekday, "vt_weekday")
NATIVE_GEN(GenDateAdd, "vt_dateadd")
NATIVE_GEN(GenDateDiff, "vt_datediff")
NATIVE_GEN(GenDatePart, "vt_datepart")
NATIVE_GEN(GenDateName, "vt_datename")
NATIVE_GEN(GenVal, "vt_val", 0)
NATIVE_GEN(GenString, "vt_string")
NATIVE_GEN(GenStrComp, "vt_strcomp", 0, 1)
NATIVE_GEN(GenTimeSerial, "vt_timeserial")
NATIVE_GEN(GenDateValue, "vt_datevalue")
NATIVE_GEN(GenCByte, "vt_cbyte")
NATIVE_GEN(GenAsc, "vt_asc", 0)
NATIVE_GEN(GenStuff, "vt_stuff", 0, 3)
NATIVE_GEN(GenPatIndex, "vt_patindex", 0, 1)
NATIVE_GEN(GenDateSerial, "vt_dateserial")
NATIVE_GEN(GenSubstring, "vt_substring", 0)
NATIVE_GEN(GenMid, "vt_mid", 0)
NATIVE_GEN(GenLeft, "vt_left", 0)
NATIVE_GEN(GenRight, "vt_right", 0)
NATIVE_GEN(GenCharIndex, "vt_charindex", 0, 1)
NATIVE_GEN(GenReplace, "vt_replace", 0, 1, 2)
NATIVE_GEN(GenLTrim, "vt_ltrim", 0)
NATIVE_GEN(GenRTrim, "vt_rtrim", 0)
NATIVE_GEN(GenTrim, "vt_trim", 0)
NATIVE_GEN(GenSpace, "vt_space")
NATIVE_GEN(GenReverse, "vt_reverse")
NATIVE_GEN(GenQuoteName, "vt_quotename")
NATIVE_GEN(GenStr, "vt_str")
NATIVE_GEN(GenNativeRound, "vt_round")
NATIVE_GEN(GenNativeFloor, "vt_floor")
NATIVE_GEN(GenNativeCeiling, "vt_ceiling")
NATIVE_GEN(GenNativeFix, "vt_fix")

// A decimal is rounded exactly, in its own digits (vt_decimal); `places` is SQL, `op` SQL giving the
// rounding's letter.
std::string DecimalRound(const Expr& e, const std::string& op, const std::string& places, Generator& gen) {
  return "vt_decimal(" + op + ", " + gen.DecimalSql(*e.args[0]) + ", " + places + ", " + std::to_string(e.type.size) +
         ")";
}
bool ExactDecimal(const Expr& e) { return e.type.type == ValueType::Decimal && IsDecimalSize(e.type.size); }

std::string GenAccessRound(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  if (ExactDecimal(e)) return DecimalRound(e, "'E'", a.size() > 1 ? a[1] : "0", gen);  // VBA rounds half to even
  return GenNativeRound(e, a, gen);
}
std::string GenFloor(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  return ExactDecimal(e) ? DecimalRound(e, "'F'", "0", gen) : GenNativeFloor(e, a, gen);
}
std::string GenCeiling(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  return ExactDecimal(e) ? DecimalRound(e, "'C'", "0", gen) : GenNativeCeiling(e, a, gen);
}
std::string GenFix(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  return ExactDecimal(e) ? DecimalRound(e, "'T'", "0", gen) : GenNativeFix(e, a, gen);
}
NATIVE_GEN(GenSign, "vt_sign")
NATIVE_GEN(GenSqrt, "vt_sqrt")
NATIVE_GEN(GenSin, "vt_sin")
NATIVE_GEN(GenCos, "vt_cos")
NATIVE_GEN(GenTan, "vt_tan")
NATIVE_GEN(GenAtan, "vt_atan")
NATIVE_GEN(GenExp, "vt_exp")
NATIVE_GEN(GenLog, "vt_log")
NATIVE_GEN(GenLog10, "vt_log10")
NATIVE_GEN(GenSquare, "vt_square")
NATIVE_GEN(GenAsin, "vt_asin")
NATIVE_GEN(GenAcos, "vt_acos")
NATIVE_GEN(GenAtn2, "vt_atn2")
NATIVE_GEN(GenCot, "vt_cot")
NATIVE_GEN(GenAscii, "vt_ascii", 0)
NATIVE_GEN(GenUnicode, "vt_unicode", 0)
// An integer result must fit its type: the third argument is the largest value it holds (0: no bound; a
// NULL argument would make the result NULL).
std::string GenPower(const Expr& e, const std::vector<std::string>& a, Generator&) {
  std::string most = "0";
  if (e.type.type == ValueType::Int)
    most = e.type.kind == FieldKind::Largeint ? "9223372036854775807" : "2147483647";
  return "vt_power(" + a[0] + ", " + a[1] + ", " + most + ")";
}
NATIVE_GEN(GenCDate, "vt_cdate")
NATIVE_GEN(GenCInt, "vt_cint")
NATIVE_GEN(GenCLng, "vt_clng")
NATIVE_GEN(GenCDbl, "vt_cdbl")
NATIVE_GEN(GenCCur, "vt_ccur")
NATIVE_GEN(GenCBool, "vt_cbool")
NATIVE_GEN(GenTopyShort, "vt_topy_short", 0)

// REPLICATE's result is a varchar of at most 8000 bytes (nvarchar: 4000 characters) unless the text
// repeated is a varchar(max): the third argument says which.
std::string GenReplicate(const Expr& e, const std::vector<std::string>& a, Generator&) {
  const FieldKind k = e.args[0]->type.kind;
  const char* limit = k == FieldKind::Memo ? "0" : k == FieldKind::WideString ? "2" : "1";
  return "vt_replicate(" + TextOfSql(*e.args[0], a[0]) + ", " + a[1] + ", " + limit + ")";
}

// T-SQL ROUND keeps the argument's type: a number written with a fraction is a decimal with as many whole
// digits as written, and a result that needs more fails (ROUND(748.58, -3) overflows).
std::string GenRound(const Expr& e, const std::vector<std::string>& a, Generator& gen) {
  if (ExactDecimal(e)) {
    // Half away from zero, or cut off when the third argument is not 0.
    const std::string op = a.size() > 2 ? "(CASE WHEN " + a[2] + " <> 0 THEN 'T' ELSE 'R' END)" : "'R'";
    return DecimalRound(e, op, a[1], gen);
  }
  const Expr& x = *e.args[0];
  std::size_t wholeDigits = 0;
  if (x.kind == Expr::Kind::Literal && !x.numberText.empty() &&
      x.numberText.find_first_of("eE") == std::string::npos) {
    const std::string& t = x.numberText;
    std::size_t point = t.find('.');
    std::size_t start = t.find_first_not_of("+-0");
    if (point == std::string::npos) point = t.size();
    wholeDigits = start == std::string::npos || start >= point ? 1 : point - start;
  }
  return "vt_round(" + a[0] + ", " + a[1] + ", " + (a.size() > 2 ? a[2] : std::string("0")) + ", " +
         std::to_string(wholeDigits) + ")";
}

// DATALENGTH counts the bytes the value takes in its type: a varchar's in the code page, an nvarchar's in
// UTF-16, numbers and dates their fixed width.
std::string GenDataLength(const Expr& e, const std::vector<std::string>& a, Generator&) {
  const Expr& x = *e.args[0];
  int width = 0;  // 0: measured from the value
  int mode = 0;   // 1: code page text, 2: UTF-16 text, 3: bytes
  switch (x.type.type) {
    case ValueType::Text: {
      bool wide = x.type.kind == FieldKind::WideString;
      if (x.type.kind == FieldKind::Memo && x.column != nullptr && !x.column->declaredType.empty())
        wide = x.column->declaredType[0] == 'n' || x.column->declaredType[0] == 'N';  // ntext, nvarchar(max)
      mode = wide ? 2 : 1;
      break;
    }
    case ValueType::Bytes:
      mode = 3;
      break;
    case ValueType::Int:
      width = x.type.kind == FieldKind::Largeint ? 8 : x.type.kind == FieldKind::Smallint ? 2 : 4;
      break;
    case ValueType::Bool:
      width = 1;
      break;
    case ValueType::DateTime:
      width = x.type.size == kSmallDateTimeSize ? 4 : 8;
      break;
    default:
      width = 8;
      break;
  }
  if (width > 0) return "(CASE WHEN " + a[0] + " IS NULL THEN NULL ELSE " + std::to_string(width) + " END)";
  return "vt_datalength(" + a[0] + ", " + std::to_string(mode) + ")";
}

// IsNumeric needs to know a date from the number it is stored as.
std::string GenIsNumeric(const Expr& e, const std::vector<std::string>& a, Generator&) {
  return "vt_isnumeric(" + a[0] + ", " + TypeCode(*e.args[0]) + ")";
}

// Choose(index, a, b, …): the choice at the index (rounded), NULL when there is none.
std::string GenChoose(const Expr&, const std::vector<std::string>& a, Generator&) {
  std::string s = "(CASE vt_choose_index(" + a[0] + ")";
  for (std::size_t i = 1; i < a.size(); ++i) s += " WHEN " + std::to_string(i) + " THEN " + a[i];
  return s + " END)";
}
// Switch(condition, value, …): the value of the first true condition, NULL when none is.
std::string GenSwitch(const Expr&, const std::vector<std::string>& a, Generator&) {
  std::string s = "(CASE";
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) s += " WHEN " + a[i] + " THEN " + a[i + 1];
  return s + " END)";
}

// NCHAR and ChrW count in Unicode, CHAR and Chr in the code page.
std::string GenChar(const Expr& e, const std::vector<std::string>& a, Generator&) {
  const bool unicode = SameName(e.text, "NCHAR") || SameName(e.text, "CHRW");
  return "vt_char(" + a[0] + (unicode ? ", 1)" : ", 0)");
}

// InStr([start,] text, find[, compare]): the texts are the last two before compare.
std::string GenInStr(const Expr& e, const std::vector<std::string>& a, Generator&) {
  if (a.size() == 2) return CallSql("vt_instr", TextArgs(e, a, {0, 1}));
  return CallSql("vt_instr", TextArgs(e, a, {1, 2}));
}
std::string GenCStr(const Expr& e, const std::vector<std::string>& a, Generator&) {
  return TextOfSql(*e.args[0], a[0]);
}
std::string GenFormat(const Expr& e, const std::vector<std::string>& a, Generator&) {
  std::string pic = a.size() > 1 ? TextOfSql(*e.args[1], a[1]) : "''";
  return "vt_format(" + a[0] + ", " + pic + ", " + TypeCode(*e.args[0]) + ")";
}
std::string GenIif(const Expr&, const std::vector<std::string>& a, Generator&) {
  return "(CASE WHEN " + a[0] + " THEN " + a[1] + " ELSE " + a[2] + " END)";
}
std::string GenCoalesce(const Expr&, const std::vector<std::string>& a, Generator&) {
  return CallSql("COALESCE", a);
}
std::string GenNullIf(const Expr& e, const std::vector<std::string>& a, Generator&) {
  bool text = e.args[0]->type.type == ValueType::Text && e.args[1]->type.type == ValueType::Text;
  const std::string collation =
      text ? std::string(" COLLATE ") + SqliteCollationName(CollationOfOperands(*e.args[0], e.args[1].get())) : "";
  return "(CASE WHEN " + a[0] + collation + " = " + a[1] + " THEN NULL ELSE " + a[0] + " END)";
}
std::string GenPi(const Expr&, const std::vector<std::string>&, Generator&) { return "3.141592653589793"; }

// ---------------------------------------------------------------- tables

const FunctionDef kAccessLibrary[] = {
    {"YEAR", 1, 1, false, DatePartOfDate, GenYear},
    {"MONTH", 1, 1, false, DatePartOfDate, GenMonth},
    {"DAY", 1, 1, false, DatePartOfDate, GenDay},
    {"HOUR", 1, 1, false, DatePartOfDate, GenHour},
    {"MINUTE", 1, 1, false, DatePartOfDate, GenMinute},
    {"SECOND", 1, 1, false, DatePartOfDate, GenSecond},
    {"WEEKDAY", 1, 1, false, DatePartOfDate, GenWeekday},
    {"DATEADD", 3, 3, false, DateAddType, GenDateAdd},
    {"DATEDIFF", 3, 3, false, DateDiffType, GenDateDiff},
    {"DATEPART", 2, 2, false, DatePartType, GenDatePart},
    {"DATESERIAL", 3, 3, false, DateSerialType, GenDateSerial},
    {"MID", 2, 3, false, TextWithNumbers, GenMid},
    {"LEFT", 2, 2, false, TextWithNumbers, GenLeft},
    {"RIGHT", 2, 2, false, TextWithNumbers, GenRight},
    {"INSTR", 2, 4, false, PositionType, GenInStr},
    {"REPLACE", 3, 6, false, ReplaceType, GenReplace},
    {"LTRIM", 1, 1, false, TextResult, GenLTrim},
    {"RTRIM", 1, 1, false, TextResult, GenRTrim},
    {"TRIM", 1, 1, false, TextResult, GenTrim},
    {"SPACE", 1, 1, false, PlainText, GenSpace},
    {"CHR", 1, 1, false, PlainText, GenChar},
    {"CHRW", 1, 1, false, PlainText, GenChar},
    {"STR", 1, 1, false, PlainText, GenStr},
    {"FORMAT", 1, 2, false, AnyToText, GenFormat},
    {"INT", 1, 1, false, WholeNumber, GenFloor},
    {"FIX", 1, 1, false, WholeNumber, GenFix},
    {"ROUND", 1, 2, false, SameNumber, GenAccessRound},
    {"SGN", 1, 1, false, IntResult, GenSign},
    {"SQR", 1, 1, false, FloatResult, GenSqrt},
    {"ATN", 1, 1, false, FloatResult, GenAtan},
    {"SIN", 1, 1, false, FloatResult, GenSin},
    {"COS", 1, 1, false, FloatResult, GenCos},
    {"TAN", 1, 1, false, FloatResult, GenTan},
    {"EXP", 1, 1, false, FloatResult, GenExp},
    {"LOG", 1, 1, false, FloatResult, GenLog},
    {"CDATE", 1, 1, false, ToDate, GenCDate},
    {"CSTR", 1, 1, false, AnyToText, GenCStr},
    {"CINT", 1, 1, false, ToInt, GenCInt},
    {"CLNG", 1, 1, false, ToInt, GenCLng},
    {"CDBL", 1, 1, false, ToFloat, GenCDbl},
    {"CSNG", 1, 1, false, ToFloat, GenCDbl},
    {"CCUR", 1, 1, false, ToCurrency, GenCCur},
    {"CBOOL", 1, 1, false, ToBool, GenCBool},
    {"IIF", 3, 3, false, IifType, GenIif},
    {"VAL", 1, 1, false, ToFloat, GenVal},
    {"STRING", 2, 2, false, AnyToText, GenString},
    {"STRCOMP", 2, 3, false, StrCompType, GenStrComp},
    {"ISNUMERIC", 1, 1, false, ToBool, GenIsNumeric},
    {"TIMESERIAL", 3, 3, false, DateSerialType, GenTimeSerial},
    {"DATEVALUE", 1, 1, false, ToDate, GenDateValue},
    {"CBYTE", 1, 1, false, ByteType, GenCByte},
    {"ASC", 1, 1, false, AnyToInt, GenAsc},
    {"CHOOSE", 2, -1, false, ChooseType, GenChoose},
    {"SWITCH", 2, -1, false, SwitchType, GenSwitch},
};

const FunctionDef kSqlServerLibrary[] = {
    {"YEAR", 1, 1, false, DatePartOfDate, GenYear},
    {"MONTH", 1, 1, false, DatePartOfDate, GenMonth},
    {"DAY", 1, 1, false, DatePartOfDate, GenDay},
    {"DATEADD", 3, 3, false, DateAddType, GenDateAdd},
    {"DATEDIFF", 3, 3, false, DateDiffType, GenDateDiff},
    {"DATEPART", 2, 2, false, DatePartType, GenDatePart},
    {"SUBSTRING", 3, 3, false, TextWithNumbers, GenSubstring},
    {"LEFT", 2, 2, false, TextWithNumbers, GenLeft},
    {"RIGHT", 2, 2, false, TextWithNumbers, GenRight},
    {"CHARINDEX", 2, 3, false, PositionType, GenCharIndex},
    {"REPLACE", 3, 3, false, TextResult, GenReplace},
    {"LTRIM", 1, 1, false, TextResult, GenLTrim},
    {"RTRIM", 1, 1, false, TextResult, GenRTrim},
    {"SPACE", 1, 1, false, PlainText, GenSpace},
    {"REVERSE", 1, 1, false, TextResult, GenReverse},
    {"QUOTENAME", 1, 2, false, QuoteNameType, GenQuoteName},
    {"CHAR", 1, 1, false, PlainText, GenChar},
    {"NCHAR", 1, 1, false, PlainText, GenChar},
    {"REPLICATE", 2, 2, false, TextWithNumbers, GenReplicate},
    {"STR", 1, 3, false, PlainText, GenStr},
    {"FLOOR", 1, 1, false, WholeNumber, GenFloor},
    {"CEILING", 1, 1, false, WholeNumber, GenCeiling},
    {"ROUND", 2, 3, false, SameNumber, GenRound},
    {"SIGN", 1, 1, false, SameNumber, GenSign},
    {"SQRT", 1, 1, false, FloatResult, GenSqrt},
    {"ATAN", 1, 1, false, FloatResult, GenAtan},
    {"SIN", 1, 1, false, FloatResult, GenSin},
    {"COS", 1, 1, false, FloatResult, GenCos},
    {"TAN", 1, 1, false, FloatResult, GenTan},
    {"EXP", 1, 1, false, FloatResult, GenExp},
    {"LOG", 1, 1, false, FloatResult, GenLog},
    {"POWER", 2, 2, false, PowerType, GenPower},
    {"PI", 0, 0, false, FloatResult, GenPi},
    {"LOG10", 1, 1, false, FloatResult, GenLog10},
    {"SQUARE", 1, 1, false, FloatResult, GenSquare},
    {"ASIN", 1, 1, false, FloatResult, GenAsin},
    {"ACOS", 1, 1, false, FloatResult, GenAcos},
    {"ATN2", 2, 2, false, FloatResult, GenAtn2},
    {"COT", 1, 1, false, FloatResult, GenCot},
    {"ASCII", 1, 1, false, AnyToInt, GenAscii},
    {"UNICODE", 1, 1, false, AnyToInt, GenUnicode},
    {"COALESCE", 1, -1, false, CoalesceType, GenCoalesce},
    {"NULLIF", 2, 2, false, FirstType, GenNullIf},
    {"DATENAME", 2, 2, false, DateNameType, GenDateName},
    {"STUFF", 4, 4, false, StuffType, GenStuff},
    {"PATINDEX", 2, 2, false, AnyToInt, GenPatIndex},
    {"DATALENGTH", 1, 1, false, AnyToInt, GenDataLength},
};

ExprType TopyShortType(Expr&, TypePass& pass) {
  ExprType t = Typed(ValueType::Text, pass);
  t.kind = FieldKind::WideString;
  t.size = 4000;
  return t;
}

const FunctionDef kSqlServerRoutines[] = {
    {"VT_TOPY_SHORT", 1, 1, false, TopyShortType, GenTopyShort},
};

// ---------------------------------------------------------------- natives

using Args = std::vector<Variant>;

bool IsAccess(const NativeContext& c) { return c.dialect->IsAccess(); }

[[noreturn]] void BadCall(const NativeContext& c, const std::string& what) {
  throw DbError(IsAccess(c) ? "无效的过程调用或参数: " + what : what);
}

std::string Text(const Variant& v) {
  return v.type() == Variant::Type::Text ? *v.get<std::string>() : v.AsText();
}
double Num(const Variant& v) { return v.AsDouble(); }
std::int64_t Whole(const Variant& v) {
  if (auto* i = v.get<std::int64_t>()) return *i;
  double d = v.AsDouble();
  if (!(std::fabs(d) < 9e18)) throw DbError("数值溢出");
  return static_cast<std::int64_t>(std::trunc(d));
}
std::int64_t RoundedWhole(const Variant& v) {
  if (auto* i = v.get<std::int64_t>()) return *i;
  double d = v.AsDouble();
  if (!(std::fabs(d) < 9e18)) throw DbError("溢出");
  return static_cast<std::int64_t>(std::nearbyint(d));
}

double DateOf(const Variant& v, const NativeContext& c) {
  if (v.type() == Variant::Type::Text) {
    double serial;
    bool ok = IsAccess(c) ? ParseAccessDate(*v.get<std::string>(), serial)
                          : ParseSqlServerDate(*v.get<std::string>(), serial);
    if (!ok) {
      throw DbError(IsAccess(c) ? "类型不匹配: '" + *v.get<std::string>() + "' 不是日期"
                                : "从字符串转换日期和/或时间时, 转换失败: '" + *v.get<std::string>() + "'");
    }
    return serial;
  }
  return v.AsDouble();
}

Interval IntervalArg(const Variant& v, const NativeContext& c) {
  Interval iv;
  std::string name = Text(v);
  if (!IntervalOf(name, IsAccess(c), iv)) {
    BadCall(c, IsAccess(c) ? "时间间隔 '" + name + "' 无效" : "'" + name + "' 不是可以识别的 datepart 选项");
  }
  return iv;
}

Variant Part(const Args& a, const NativeContext& c, Interval iv) {
  return Variant(static_cast<std::int64_t>(PartOf(iv, DateOf(a[0], c))));
}
Variant NYear(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Year); }
Variant NMonth(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Month); }
Variant NDay(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Day); }
Variant NHour(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Hour); }
Variant NMinute(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Minute); }
Variant NSecond(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Second); }
Variant NWeekday(const Args& a, const NativeContext& c) { return Part(a, c, Interval::Weekday); }

Variant NDateAdd(const Args& a, const NativeContext& c) {
  Interval iv = IntervalArg(a[0], c);
  // T-SQL drops the fraction of the number; Access rounds it.
  std::int64_t n = IsAccess(c) ? RoundedWhole(a[1]) : Whole(a[1]);
  return Variant(DateTime{AddInterval(iv, n, DateOf(a[2], c), IsAccess(c))});
}
Variant NDateDiff(const Args& a, const NativeContext& c) {
  Interval iv = IntervalArg(a[0], c);
  return Variant(static_cast<std::int64_t>(DiffInterval(iv, DateOf(a[1], c), DateOf(a[2], c), IsAccess(c))));
}
Variant NDatePart(const Args& a, const NativeContext& c) {
  return Variant(static_cast<std::int64_t>(PartOf(IntervalArg(a[0], c), DateOf(a[1], c))));
}
Variant NDateName(const Args& a, const NativeContext& c) {
  return Variant(DateNameOf(IntervalArg(a[0], c), DateOf(a[1], c)));
}
Variant NDateSerial(const Args& a, const NativeContext& c) {
  std::int64_t y = RoundedWhole(a[0]), m = RoundedWhole(a[1]), d = RoundedWhole(a[2]);
  if (y >= 0 && y < 30) y += 2000;
  if (y >= 30 && y < 100) y += 1900;
  if (y < 100 || y > 9999) BadCall(c, "年份超出范围");
  double first = static_cast<double>(DayNumber(static_cast<int>(y), 1, 1));
  double serial = AddInterval(Interval::Month, m - 1, first, true);
  return Variant(DateTime{AddInterval(Interval::Day, d - 1, serial, true)});
}

// ---- texts

std::u32string U(const Variant& v) { return Utf32Of(Text(v)); }
Variant Out(const std::u32string& s) { return Variant(Utf8Of(s)); }

std::u32string Slice(const std::u32string& s, std::int64_t from, std::int64_t count) {
  // from is 0-based and may lie before the text.
  std::int64_t end = from + count;
  if (from < 0) from = 0;
  auto n = static_cast<std::int64_t>(s.size());
  if (end > n) end = n;
  if (from >= end) return {};
  return s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from));
}

Variant NSubstring(const Args& a, const NativeContext& c) {
  std::int64_t start = Whole(a[1]), len = Whole(a[2]);
  if (len < 0) BadCall(c, "向 SUBSTRING 函数传递了无效的长度参数");
  return Out(Slice(U(a[0]), start - 1, len));
}
Variant NMid(const Args& a, const NativeContext& c) {
  std::int64_t start = RoundedWhole(a[1]);
  std::int64_t len = a.size() > 2 ? RoundedWhole(a[2]) : std::numeric_limits<std::int32_t>::max();
  if (start < 1 || len < 0) BadCall(c, "Mid 的起点或长度无效");
  return Out(Slice(U(a[0]), start - 1, len));
}
Variant NLeft(const Args& a, const NativeContext& c) {
  std::int64_t n = IsAccess(c) ? RoundedWhole(a[1]) : Whole(a[1]);
  if (n < 0) BadCall(c, IsAccess(c) ? "Left 的长度无效" : "向 LEFT 函数传递了无效的长度参数");
  return Out(Slice(U(a[0]), 0, n));
}
Variant NRight(const Args& a, const NativeContext& c) {
  std::int64_t n = IsAccess(c) ? RoundedWhole(a[1]) : Whole(a[1]);
  if (n < 0) BadCall(c, IsAccess(c) ? "Right 的长度无效" : "向 RIGHT 函数传递了无效的长度参数");
  std::u32string s = U(a[0]);
  auto len = static_cast<std::int64_t>(s.size());
  return Out(Slice(s, len - n, n));
}

// Position (1-based) of find in text from start, letters without regard to case; 0 when absent.
std::int64_t Find(const std::u32string& text, const std::u32string& find, std::int64_t start, bool foldCase) {
  auto n = static_cast<std::int64_t>(text.size()), m = static_cast<std::int64_t>(find.size());
  for (std::int64_t i = start - 1; i >= 0 && i + m <= n; ++i) {
    bool same = true;
    for (std::int64_t k = 0; k < m && same; ++k) {
      char32_t x = text[static_cast<std::size_t>(i + k)], y = find[static_cast<std::size_t>(k)];
      same = foldCase ? FoldCase(x) == FoldCase(y) : x == y;
    }
    if (same) return i + 1;
  }
  return 0;
}

Variant NCharIndex(const Args& a, const NativeContext&) {
  std::u32string find = U(a[0]), in = U(a[1]);
  std::int64_t start = a.size() > 2 ? Whole(a[2]) : 1;
  if (start < 1) start = 1;
  if (find.empty()) return Variant(std::int64_t{0});
  return Variant(Find(in, find, start, true));
}

Variant NInStr(const Args& a, const NativeContext& c) {
  std::int64_t start = 1;
  std::size_t t = 0;
  if (a.size() >= 3) {
    start = RoundedWhole(a[0]);
    t = 1;
  }
  bool fold = true;
  if (a.size() == 4) fold = RoundedWhole(a[3]) != 0;
  if (start < 1) BadCall(c, "InStr 的起点无效");
  std::u32string in = U(a[t]), find = U(a[t + 1]);
  if (start > static_cast<std::int64_t>(in.size())) return Variant(std::int64_t{0});
  if (find.empty()) return Variant(start);
  return Variant(Find(in, find, start, fold));
}

// Replace(text, find, with[, start[, count[, compare]]]): Access returns the text from start on, with at
// most count replacements (-1: all), comparing exactly (compare 0) or without regard to case (1).
Variant NReplace(const Args& a, const NativeContext& c) {
  std::u32string s = U(a[0]), find = U(a[1]), rep = U(a[2]);
  const std::int64_t start = a.size() > 3 ? RoundedWhole(a[3]) : 1;
  std::int64_t count = a.size() > 4 ? RoundedWhole(a[4]) : -1;
  const std::int64_t compare = a.size() > 5 ? RoundedWhole(a[5]) : 0;
  if (start < 1 || count < -1 || (compare != 0 && compare != 1)) BadCall(c, "Replace 的起点、次数或比较方式无效");
  if (find.empty() || count == 0) return a[0];
  if (start > static_cast<std::int64_t>(s.size())) return Variant(std::string());
  s = s.substr(static_cast<std::size_t>(start - 1));
  // T-SQL compares in the column's collation (without regard to case); Access compares exactly unless told.
  bool fold = !IsAccess(c) || compare == 1;
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size() && count != 0) {
    std::int64_t at = Find(s, find, static_cast<std::int64_t>(i) + 1, fold);
    if (at == 0) break;
    if (count > 0) --count;
    out += s.substr(i, static_cast<std::size_t>(at - 1) - i);
    out += rep;
    i = static_cast<std::size_t>(at - 1) + find.size();
  }
  out += s.substr(std::min(i, s.size()));
  return Out(out);
}

// STUFF: NULL when start lies outside the text or length is negative; a length past the end deletes to
// the end; a NULL insert inserts nothing.
Variant NStuff(const Args& a, const NativeContext&) {
  if (a[0].IsNull() || a[1].IsNull() || a[2].IsNull()) return Variant();
  std::u32string s = U(a[0]);
  const std::int64_t start = Whole(a[1]), length = Whole(a[2]);
  if (start < 1 || start > static_cast<std::int64_t>(s.size()) || length < 0) return Variant();
  const std::u32string insert = a[3].IsNull() ? std::u32string() : U(a[3]);
  const auto from = static_cast<std::size_t>(start - 1);
  s.replace(from, static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(s.size() - from))),
            insert);
  return Out(s);
}

// PATINDEX(pattern, text): where the pattern first matches, the LIKE wildcards as LIKE reads them; a
// pattern without a leading % matches only at the start. 0 when it does not match.
Variant NPatIndex(const Args& a, const NativeContext&) {
  const std::u32string pattern = U(a[0]);
  const std::u32string text = U(a[1]);
  if (text.empty()) return Variant(std::int64_t{0});
  std::int64_t at = PatternIndex(text, pattern);
  // The text's trailing blanks do not count, as in LIKE.
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == U' ') --end;
  if (at == 0 && end < text.size() && end > 0) at = PatternIndex(text.substr(0, end), pattern);
  return Variant(at);
}

Variant NLTrim(const Args& a, const NativeContext&) {
  std::string s = Text(a[0]);
  return Variant(s.substr(std::min(s.find_first_not_of(' '), s.size())));
}
Variant NRTrim(const Args& a, const NativeContext&) {
  std::string s = Text(a[0]);
  std::size_t e = s.find_last_not_of(' ');
  return Variant(e == std::string::npos ? std::string() : s.substr(0, e + 1));
}
Variant NTrim(const Args& a, const NativeContext& c) { return NRTrim({NLTrim(a, c)}, c); }

Variant NReverse(const Args& a, const NativeContext&) {
  std::u32string s = U(a[0]);
  return Out(std::u32string(s.rbegin(), s.rend()));
}

// QUOTENAME(name[, quote]): the name between [ and ] (or the quote given: ' " ( ) < > { } `), the closing
// character doubled inside; NULL for a name over 128 characters or a quote it does not take.
Variant NQuoteName(const Args& a, const NativeContext&) {
  const std::u32string name = U(a[0]);
  if (name.size() > 128) return Variant();
  std::u32string quote = a.size() > 1 ? U(a[1]) : U"[";
  if (quote.empty()) return Variant();
  static const std::u32string kOpen = U"[\'\"(<{`", kClose = U"]\'\")>}`";
  const std::size_t k = kOpen.find(quote[0]) != std::u32string::npos ? kOpen.find(quote[0]) : kClose.find(quote[0]);
  if (k == std::u32string::npos) return Variant();
  std::u32string out(1, kOpen[k]);
  for (char32_t ch : name) {
    out += ch;
    if (ch == kClose[k]) out += ch;
  }
  return Out(out + kClose[k]);
}

Variant NSpace(const Args& a, const NativeContext& c) {
  std::int64_t n = IsAccess(c) ? RoundedWhole(a[0]) : Whole(a[0]);
  if (n < 0) {
    if (IsAccess(c)) BadCall(c, "Space 的长度无效");
    return Variant();
  }
  if (n > 8000) n = IsAccess(c) ? n : 8000;
  if (n > 100000000) BadCall(c, "内存不足");
  return Variant(std::string(static_cast<std::size_t>(n), ' '));
}
// CHAR(n) and NCHAR(n) on SQL Server, Chr(n) and ChrW(n) on Access: the character with that code. Codes
// below 128 are ASCII in both; above, T-SQL CHAR and Jet Chr count in the Chinese code page (a code of two
// GBK bytes), NCHAR and ChrW in Unicode. T-SQL gives NULL for a code it cannot turn into a character;
// Access refuses it.
Variant NChar(const Args& a, const NativeContext& c) {
  const std::int64_t n = IsAccess(c) ? RoundedWhole(a[0]) : Whole(a[0]);
  const bool unicode = a.size() > 1 && a[1].AsBool();
  std::string out;
  if (n >= 0 && n < 128) {
    out = std::string(1, static_cast<char>(n));
  } else if (unicode) {
    const std::int64_t cp = IsAccess(c) && n < 0 && n >= -32768 ? n + 65536 : n;
    if (cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) text::AppendUtf8(out, static_cast<char32_t>(cp));
  } else if (const std::int64_t code = IsAccess(c) && n < 0 && n >= -32768 ? n + 65536 : n;
             code >= 0x8140 && code <= 0xFEFE) {
    // Access gives a double-byte code as a signed Integer too (Asc("中") is -10544).
    const char gbk[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    try {
      out = text::GbkToUtf8(std::string_view(gbk, 2));
    } catch (const std::exception&) {
      out.clear();
    }
  }
  if (out.empty()) {
    if (IsAccess(c)) BadCall(c, "字符代码 " + std::to_string(n) + " 无效");
    return Variant();
  }
  return Variant(out);
}
Variant NReplicate(const Args& a, const NativeContext& c) {
  std::int64_t n = Whole(a[1]);
  if (n < 0) return Variant();
  const std::int64_t limit = a.size() > 2 ? Whole(a[2]) : 1;
  if (limit == 0) {
    const std::string t = Text(a[0]);
    if (static_cast<double>(t.size()) * static_cast<double>(n) > 100'000'000.0) BadCall(c, "内存不足");
    std::string out;
    out.reserve(t.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out += t;
    return Variant(out);
  }
  const std::u32string s = U(a[0]);
  if (s.empty() || n == 0) return Variant(std::string());
  // varchar counts the code page's bytes (two for a Chinese character), nvarchar characters.
  std::int64_t room = limit == 1 ? 8000 : 4000;
  std::u32string out;
  for (std::int64_t i = 0; i < n && room > 0; ++i) {
    for (char32_t ch : s) {
      const std::int64_t cost = limit == 1 && ch >= 0x80 ? 2 : 1;
      if (cost > room) {
        room = 0;
        break;
      }
      room -= cost;
      out += ch;
    }
  }
  return Out(out);
}

// x × 10^places as written with 15 significant digits, so that a decimal such as 2.675, which a double holds
// as 2.67499…, rounds as the decimal it was written as.
double Scaled(double x, std::int64_t places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x * std::pow(10.0, static_cast<double>(places)));
  return std::strtod(buf, nullptr);
}

// T-SQL STR: right-aligned in length characters (10), rounded to decimals (0, at most 16); decimals give
// way when the number would not fit, and a number whose whole part does not fit is all asterisks.
Variant NStr(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  if (IsAccess(c)) {
    std::string s = Variant(x).AsText();
    if (auto* i = a[0].get<std::int64_t>()) s = std::to_string(*i);
    return Variant(x >= 0 ? " " + s : s);
  }
  std::int64_t len = a.size() > 1 ? Whole(a[1]) : 10;
  std::int64_t dec = a.size() > 2 ? Whole(a[2]) : 0;
  if (len <= 0 || len > 8000 || dec < 0) return Variant();
  if (dec > 16) dec = 16;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(std::fabs(x)));
  std::int64_t whole = static_cast<std::int64_t>(std::string(buf).size()) + (x < 0 ? 1 : 0);
  if (whole > len) return Variant(std::string(static_cast<std::size_t>(len), '*'));
  std::int64_t room = len - whole - 1;
  if (dec > room) dec = room < 0 ? 0 : room;
  double scale = std::pow(10.0, static_cast<double>(dec));
  double r = std::round(Scaled(std::fabs(x), dec)) / scale;
  std::snprintf(buf, sizeof buf, "%s%.*f", x < 0 && r != 0 ? "-" : "", static_cast<int>(dec), r);
  std::string s = buf;
  if (static_cast<std::int64_t>(s.size()) > len)
    return Variant(std::string(static_cast<std::size_t>(len), '*'));
  return Variant(std::string(static_cast<std::size_t>(len) - s.size(), ' ') + s);
}

// ---- numbers

// Keeps an integer result an integer when the argument was one.
Variant SameKind(const Variant& arg, double r) {
  if (arg.type() == Variant::Type::Int && std::fabs(r) < 9e18) return Variant(static_cast<std::int64_t>(r));
  return Variant(r);
}

Variant NRound(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  std::int64_t d = a.size() > 1 ? Whole(a[1]) : 0;
  if (IsAccess(c)) {
    if (d < 0 || d > 22) BadCall(c, "Round 的小数位数无效");
    double scale = std::pow(10.0, static_cast<double>(d));
    double s = Scaled(x, d);
    if (!(std::fabs(s) < 9007199254740992.0)) return a[0];  // a double that large has no digits at that place
    return SameKind(a[0], std::nearbyint(s) / scale);  // to even, as VBA's Round
  }
  if (d > 38) d = 38;
  if (d < -38) d = -38;
  bool truncate = a.size() > 2 && Num(a[2]) != 0;
  const std::int64_t wholeDigits = a.size() > 3 ? Whole(a[3]) : 0;
  double scale = std::pow(10.0, static_cast<double>(d));
  double s = Scaled(x, d);
  if (!(std::fabs(s) < 9007199254740992.0)) return a[0];
  double r = truncate ? std::trunc(s) : std::round(s);  // half away from zero
  const double result = r / scale;
  if (wholeDigits > 0 && std::fabs(result) >= std::pow(10.0, static_cast<double>(wholeDigits)))
    throw DbError("将表达式转换为数据类型 numeric 时出现算术溢出错误");
  return SameKind(a[0], result);
}
Variant NFloor(const Args& a, const NativeContext&) { return SameKind(a[0], std::floor(Num(a[0]))); }
Variant NCeiling(const Args& a, const NativeContext&) { return SameKind(a[0], std::ceil(Num(a[0]))); }
Variant NFix(const Args& a, const NativeContext&) { return SameKind(a[0], std::trunc(Num(a[0]))); }
Variant NSign(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  double s = x > 0 ? 1 : (x < 0 ? -1 : 0);
  if (IsAccess(c)) return Variant(static_cast<std::int64_t>(s));
  return SameKind(a[0], s);
}
[[noreturn]] void FloatFault(const NativeContext& c) { BadCall(c, "发生了无效的浮点操作"); }
Variant NSqrt(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  if (x < 0) FloatFault(c);
  return Variant(std::sqrt(x));
}
Variant NSin(const Args& a, const NativeContext&) { return Variant(std::sin(Num(a[0]))); }
Variant NCos(const Args& a, const NativeContext&) { return Variant(std::cos(Num(a[0]))); }
Variant NTan(const Args& a, const NativeContext&) { return Variant(std::tan(Num(a[0]))); }
Variant NAtan(const Args& a, const NativeContext&) { return Variant(std::atan(Num(a[0]))); }
Variant NExp(const Args& a, const NativeContext& c) {
  double r = std::exp(Num(a[0]));
  if (!std::isfinite(r)) BadCall(c, "算术溢出");
  return Variant(r);
}
Variant NLog(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  if (x <= 0) FloatFault(c);
  return Variant(std::log(x));
}
Variant NLog10(const Args& a, const NativeContext& c) {
  double x = Num(a[0]);
  if (x <= 0) FloatFault(c);
  return Variant(std::log10(x));
}
Variant NSquare(const Args& a, const NativeContext& c) {
  const double r = Num(a[0]) * Num(a[0]);
  if (!std::isfinite(r)) FloatFault(c);
  return Variant(r);
}
// ASIN and ACOS are defined from -1 to 1; ATN2(y, x) is the angle of the point (x, y); COT is 1 / TAN.
Variant NAsin(const Args& a, const NativeContext& c) {
  const double x = Num(a[0]);
  if (!(x >= -1 && x <= 1)) FloatFault(c);
  return Variant(std::asin(x));
}
Variant NAcos(const Args& a, const NativeContext& c) {
  const double x = Num(a[0]);
  if (!(x >= -1 && x <= 1)) FloatFault(c);
  return Variant(std::acos(x));
}
Variant NAtn2(const Args& a, const NativeContext&) { return Variant(std::atan2(Num(a[0]), Num(a[1]))); }
Variant NCot(const Args& a, const NativeContext& c) {
  const double t = std::tan(Num(a[0]));
  if (t == 0) FloatFault(c);
  return Variant(1 / t);
}
Variant NPower(const Args& a, const NativeContext& c) {
  double r = std::pow(Num(a[0]), Num(a[1]));
  if (!std::isfinite(r)) FloatFault(c);
  // long double holds 2^63 - 1 exactly, which a double rounds up to 2^63.
  const long double most = a.size() > 2 ? static_cast<long double>(a[2].AsInt()) : 0;
  const long double whole = std::trunc(static_cast<long double>(r));
  if (most > 0 && (whole > most || whole < -most - 1))
    throw DbError(std::string("将表达式转换为数据类型 ") + (a[2].AsInt() > 2147483647 ? "bigint" : "int") +
                  " 时出现算术溢出错误");
  return SameKind(a[0], r);
}

// ---- conversions

Variant NCDate(const Args& a, const NativeContext& c) {
  double serial = DateOf(a[0], c);
  if (!(serial >= -657434.0 && serial < 2958466.0)) throw DbError("溢出");
  return Variant(DateTime{serial});
}
std::int64_t CheckedRound(const Args& a, std::int64_t lo, std::int64_t hi) {
  double x = Num(a[0]);
  double r = std::nearbyint(x);  // to even, as VBA converts
  if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) throw DbError("溢出");
  return static_cast<std::int64_t>(r);
}
Variant NCInt(const Args& a, const NativeContext&) { return Variant(CheckedRound(a, -32768, 32767)); }
Variant NCLng(const Args& a, const NativeContext&) {
  return Variant(
      CheckedRound(a, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
Variant NCDbl(const Args& a, const NativeContext&) { return Variant(Num(a[0])); }
Variant NCCur(const Args& a, const NativeContext&) {
  try {
    return Variant(a[0].AsCurrency());
  } catch (const ConversionError&) {
    Num(a[0]);  // a text that is no number says so; a number here is out of range
    throw DbError("溢出");
  }
}
Variant NCBool(const Args& a, const NativeContext& c) {
  bool b;
  if (a[0].type() == Variant::Type::Text && text::EqualsNoCase(*a[0].get<std::string>(), "true")) {
    b = true;
  } else if (a[0].type() == Variant::Type::Text && text::EqualsNoCase(*a[0].get<std::string>(), "false")) {
    b = false;
  } else {
    b = Num(a[0]) != 0;
  }
  return Variant(static_cast<std::int64_t>(b ? c.dialect->trueValue : 0));
}

std::string AccessNumberText(double d) {
  // Access writes doubles with 15 significant digits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s = buf;
  auto e = s.find('e');
  if (e != std::string::npos) {
    // 1e+20 → 1E+20
    s[e] = 'E';
  }
  return s;
}

// vt_textof(value, value type): the text the engine makes of a value of that type.
Variant NTextOf(const Args& a, const NativeContext& c) {
  auto type = static_cast<ValueType>(Whole(a[1]));
  const Variant& v = a[0];
  switch (type) {
    case ValueType::DateTime: {
      double serial = DateOf(v, c);
      if (IsAccess(c)) return Variant(AccessDateText(serial));
      std::string s;
      SqlServerDateText(serial, 0, s);
      return Variant(s);
    }
    case ValueType::Bool:
      if (IsAccess(c)) return Variant(std::string(Num(v) != 0 ? "True" : "False"));
      return Variant(std::string(Num(v) != 0 ? "1" : "0"));
    case ValueType::Float:
      if (v.type() == Variant::Type::Double && IsAccess(c))
        return Variant(AccessNumberText(*v.get<double>()));
      return Variant(Text(v));
    default:
      return Variant(Text(v));
  }
}

Variant NFormat(const Args& a, const NativeContext& c) {
  std::string pic = a[1].IsNull() ? std::string() : Text(a[1]);
  auto type = static_cast<ValueType>(Whole(a[2]));
  const Variant& v = a[0];
  if (pic.empty()) {
    if (v.IsNull()) return Variant();
    return v.type() == Variant::Type::Text ? v : NTextOf({v, Variant(static_cast<std::int64_t>(type))}, c);
  }
  const bool isDate = type == ValueType::DateTime;
  std::optional<std::string> s = AccessFormat(isDate && !v.IsNull() ? Variant(DateOf(v, c)) : v, isDate, pic);
  return s ? Variant(*s) : Variant();
}

// ---- bytes of texts and numbers, as T-SQL stores them

// A varchar's bytes: the Chinese code page, '?' for a character it lacks.
std::string CodePageBytes(const std::string& utf8) {
  if (text::FitsGbk(utf8)) return text::Utf8ToGbk(utf8);
  std::string out;
  for (char32_t ch : Utf32Of(utf8)) {
    std::string one;
    text::AppendUtf8(one, ch);
    out += text::FitsGbk(one) ? text::Utf8ToGbk(one) : "?";
  }
  return out;
}
// An nvarchar's bytes: UTF-16, little-endian.
std::string Utf16Bytes(const std::string& utf8) {
  std::string out;
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (char32_t ch : Utf32Of(utf8)) {
    if (ch >= 0x10000) {
      unit(0xD800 + ((ch - 0x10000) >> 10));
      unit(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      unit(ch);
    }
  }
  return out;
}
std::string TextOfBytes(const Bytes& b, bool wide) {
  std::string out;
  if (wide) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
      char32_t u = static_cast<char32_t>(b[i] | (b[i + 1] << 8));
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
        char32_t low = static_cast<char32_t>(b[i + 2] | (b[i + 3] << 8));
        if (low >= 0xDC00 && low < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      text::AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? U'?' : u);
    }
    return out;
  }
  const std::string raw(b.begin(), b.end());
  try {
    return text::GbkToUtf8(raw);
  } catch (const std::exception&) {
    for (unsigned char ch : raw) out += ch < 0x80 ? static_cast<char>(ch) : '?';
    return out;
  }
}
const char kHexDigits[] = "0123456789ABCDEF";
// CONVERT(varchar, binary, 1) "0x4E61", style 2 "4E61".
std::string HexOfBytes(const Bytes& b, bool prefix) {
  std::string s = prefix ? "0x" : "";
  for (std::uint8_t x : b) {
    s += kHexDigits[x >> 4];
    s += kHexDigits[x & 15];
  }
  return s;
}
// CONVERT(varbinary, '0x4E61', 1) and CONVERT(varbinary, '4E61', 2): an even number of hex digits, with 0x
// for style 1 and without for style 2.
bool BytesOfHex(std::string_view s, bool prefix, Bytes& out) {
  if (prefix) {
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    s.remove_prefix(2);
  }
  if (s.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = std::isxdigit(static_cast<unsigned char>(s[i])) ? std::stoi(std::string(1, s[i]), nullptr, 16) : -1;
    int lo = std::isxdigit(static_cast<unsigned char>(s[i + 1])) ? std::stoi(std::string(1, s[i + 1]), nullptr, 16) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}
// Money as CONVERT writes it: style 0 two decimals, 1 two decimals with thousands separators, 2 and 126 four
// decimals.
std::string MoneyText(const Currency& m, std::int64_t style) {
  const bool negative = m.scaled < 0;
  const std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(m.scaled) : static_cast<std::uint64_t>(m.scaled);
  const int places = style == 2 || style == 126 ? 4 : 2;
  const std::uint64_t unit = places == 4 ? 1 : 100;
  const std::uint64_t rounded = (abs + unit / 2) / unit;  // half away from zero
  const std::uint64_t perWhole = places == 4 ? 10000 : 100;
  std::string whole = std::to_string(rounded / perWhole);
  if (style == 1) {
    std::string g;
    for (std::size_t k = 0; k < whole.size(); ++k) {
      if (k && (whole.size() - k) % 3 == 0) g += ',';
      g += whole[k];
    }
    whole = g;
  }
  std::string frac = std::to_string(rounded % perWhole);
  frac.insert(0, static_cast<std::size_t>(places) - frac.size(), '0');
  return (negative && rounded != 0 ? "-" : "") + whole + "." + frac;
}
// A whole number's bytes as T-SQL keeps it: big-endian in its type's width.
Bytes BytesOfWhole(std::int64_t x, FieldKind kind) {
  const int width = kind == FieldKind::Largeint ? 8 : kind == FieldKind::Smallint ? 2 : kind == FieldKind::Boolean ? 1 : 4;
  Bytes b;
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) >> (8 * i)));
  return b;
}

// vt_cast(value, source type, target kind, size, style, fixed, scale, limit, source kind): T-SQL CAST and
// CONVERT; limit is the largest magnitude a money or decimal target holds (0: none).
Variant NCast(const Args& a, const NativeContext& c) {
  auto src = static_cast<ValueType>(Whole(a[1]));
  auto kind = static_cast<FieldKind>(Whole(a[2]));
  std::int64_t size = Whole(a[3]);
  std::int64_t style = a[4].IsNull() ? 0 : Whole(a[4]);
  bool fixed = Whole(a[5]) != 0;
  std::int64_t scale = Whole(a[6]);
  const double limit = a.size() > 7 ? Num(a[7]) : 0;
  const auto srcKind = a.size() > 8 ? static_cast<FieldKind>(Whole(a[8])) : FieldKind::String;
  const bool styled = !a[4].IsNull();
  ValueType target = ValueTypeOf(kind);
  // A decimal comes as its text; to anything but text it converts as the number it is.
  const Variant v = src == ValueType::Decimal && target != ValueType::Text && a[0].type() == Variant::Type::Text
                        ? Variant(Num(a[0]))
                        : a[0];
  auto failed = [&](const char* to) {
    return DbError("在将 " +
                   std::string(src == ValueType::Text ? "varchar 值 '" + Text(v) + "'" : "值 " + Text(v)) +
                   " 转换成数据类型 " + to + " 时失败");
  };
  switch (target) {
    case ValueType::Text: {
      std::string s;
      if (src == ValueType::DateTime) {
        if (!SqlServerDateText(Num(v), static_cast<int>(style), s)) {
          throw DbError(std::to_string(style) + " 不是将 datetime 转换为字符串时的有效样式号");
        }
      } else if (src == ValueType::Float && v.type() == Variant::Type::Double) {
        char buf[64];
        std::snprintf(buf, sizeof buf, style == 1 ? "%.8e" : style == 2 ? "%.16e" : "%.6g", *v.get<double>());
        s = buf;
      } else if (src == ValueType::Bool) {
        s = Num(v) != 0 ? "1" : "0";
      } else if (src == ValueType::Currency && styled) {
        if (style != 0 && style != 1 && style != 2 && style != 126)
          throw DbError(std::to_string(style) + " 不是将 money 转换为字符串时的有效样式号");
        s = MoneyText(MoneyOf(v), style);
      } else if (const Bytes* b = v.get<Bytes>()) {
        if (style != 0 && style != 1 && style != 2)
          throw DbError(std::to_string(style) + " 不是将 varbinary 转换为字符串时的有效样式号");
        s = style == 0 ? TextOfBytes(*b, kind == FieldKind::WideString) : HexOfBytes(*b, style == 1);
      } else {
        s = Text(v);
      }
      std::u32string u = Utf32Of(s);
      if (size > 0 && static_cast<std::int64_t>(u.size()) > size) {
        if (src == ValueType::Int || src == ValueType::Float || src == ValueType::Currency)
          return Variant("*");
        u.resize(static_cast<std::size_t>(size));
      }
      if (fixed && size > 0) u.resize(static_cast<std::size_t>(size), U' ');
      return Out(u);
    }
    case ValueType::DateTime: {
      // datetime keeps ticks of 1/300 second, smalldatetime whole minutes, each in its own range.
      auto finish = [&](DateTime d) {
        if (size == kDateTime2Size) return Variant(d);
        return FromStorage(ToStorage(Variant(d), kind, static_cast<int>(size), *c.dialect, ""), kind);
      };
      if (src == ValueType::DateTime) return finish(v.AsDateTime());
      if (v.type() == Variant::Type::Text) {
        int st = static_cast<int>(style % 100);
        double serial;
        if ((st == 3 || st == 4 || st == 5) && ParseSqlServerDate(*v.get<std::string>(), serial, true)) {
          return finish(DateTime{serial});
        }
        return finish(DateTime{DateOf(v, c)});
      }
      double d = Num(v) + 2;  // days from 1900-01-01
      if (!(d >= -53688 + 2 && d < 2958466.0))
        throw DbError("将表达式转换为数据类型 datetime 时出现算术溢出错误");
      return finish(DateTime{d});
    }
    case ValueType::Int: {
      double d;
      if (v.type() == Variant::Type::Text) {
        std::string t = text::Trim(Text(v));
        if (t.empty()) return Variant(std::int64_t{0});
        if (t.find_first_not_of("+-0123456789") != std::string::npos) throw failed("int");
        try {
          d = Variant(t).AsDouble();
        } catch (const ConversionError&) {
          throw failed("int");
        }
      } else if (src == ValueType::DateTime) {
        d = std::round(Num(v) - 2);
      } else {
        d = std::trunc(Num(v));
      }
      double lo = -2147483648.0, hi = 2147483647.0;
      if (kind == FieldKind::Smallint) lo = -32768, hi = 32767;
      if (kind == FieldKind::Largeint) lo = -9.2e18, hi = 9.2e18;
      if (!(d >= lo && d <= hi)) throw DbError("将表达式转换为数据类型 int 时出现算术溢出错误");
      return Variant(static_cast<std::int64_t>(d));
    }
    case ValueType::Float:
    case ValueType::Currency: {
      double d;
      try {
        d = src == ValueType::DateTime ? Num(v) - 2 : Num(v);
      } catch (const ConversionError&) {
        throw failed(target == ValueType::Float ? "float" : "numeric");
      }
      if (target == ValueType::Currency && limit > 0 && !(std::fabs(d) <= limit)) {
        throw DbError("将表达式转换为数据类型 money 时出现算术溢出错误");
      }
      if (target == ValueType::Currency && scale >= 0) {
        const double s = Scaled(d, scale);
        if (std::fabs(s) < 9007199254740992.0) d = std::round(s) / std::pow(10.0, static_cast<double>(scale));
      }
      return Variant(d);
    }
    case ValueType::Bool: {
      if (v.type() == Variant::Type::Text) {
        const std::string& t = *v.get<std::string>();
        if (text::EqualsNoCase(text::Trim(t), "true")) return Variant(std::int64_t{1});
        if (text::EqualsNoCase(text::Trim(t), "false")) return Variant(std::int64_t{0});
      }
      try {
        return Variant(static_cast<std::int64_t>(Num(v) != 0 ? 1 : 0));
      } catch (const ConversionError&) {
        throw failed("bit");
      }
    }
    case ValueType::Bytes: {
      // Texts and binaries are cut or padded with zero bytes on the right, numbers on the left.
      Bytes b;
      bool left = false;
      if (const std::string* t = v.get<std::string>()) {
        if (style != 0 && style != 1 && style != 2)
          throw DbError(std::to_string(style) + " 不是将字符串转换为 varbinary 时的有效样式号");
        if (style == 0) {
          const std::string raw = srcKind == FieldKind::WideString ? Utf16Bytes(*t) : CodePageBytes(*t);
          b.assign(raw.begin(), raw.end());
        } else if (!BytesOfHex(*t, style == 1, b)) {
          throw DbError("将数据类型 varchar 转换为 varbinary 时出错");
        }
      } else if (const Bytes* raw = v.get<Bytes>()) {
        b = *raw;
      } else if (src == ValueType::Int || src == ValueType::Bool) {
        b = BytesOfWhole(Whole(v), srcKind);
        left = true;
      } else {
        return ToStorage(v, kind, static_cast<int>(size), *c.dialect, "");
      }
      if (size > 0 && b.size() > static_cast<std::size_t>(size))
        b.erase(left ? b.begin() : b.begin() + size, left ? b.end() - size : b.end());
      if (kind == FieldKind::Bytes && size > 0 && b.size() < static_cast<std::size_t>(size))
        b.insert(left ? b.begin() : b.end(), static_cast<std::size_t>(size) - b.size(), 0);
      return Variant(std::move(b));
    }
    default:
      return ToStorage(v, kind, static_cast<int>(size), *c.dialect, "");
  }
}

// ---- Access conversions and tests

[[noreturn]] void NullUse() { throw DbError("无效使用 Null"); }

// Val: the number at the start of the text, blanks, tabs and line feeds ignored; &H and &O for hex and
// octal (four digits an Integer, eight a Long); 0 when there is none.
Variant NVal(const Args& a, const NativeContext&) {
  if (a[0].IsNull()) NullUse();
  std::string s;
  for (char ch : Text(a[0]))
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') s += ch;
  if (s.size() >= 2 && s[0] == '&') {
    const bool hex = s[1] == 'H' || s[1] == 'h';
    const std::size_t from = hex || s[1] == 'O' || s[1] == 'o' ? 2 : 1;
    const int base = hex ? 16 : 8;
    std::uint64_t v = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < s.size(); ++i, ++n) {
      const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      const int d = ch >= '0' && ch <= '9' ? ch - '0' : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
      if (d < 0 || d >= base) break;
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      if (v > 0xFFFFFFFFull) throw DbError("溢出");
    }
    if (v <= 0xFFFF && (hex ? n <= 4 : v <= 0177777)) return Variant(static_cast<double>(static_cast<std::int16_t>(v)));
    return Variant(static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))));
  }
  std::size_t i = 0;
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++];
  if (i < s.size() && s[i] == '.') {
    num += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++];
  }
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::size_t j = i + 1;
    std::string e = "e";
    if (s[j] == '+' || s[j] == '-') e += s[j++];
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) e += s[j++];
      num += e;
    }
  }
  const double d = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(d)) throw DbError("溢出");
  return Variant(d);
}

// String(number, character): the character (a text's first, or a code) repeated.
Variant NString(const Args& a, const NativeContext& c) {
  const std::int64_t n = RoundedWhole(a[0]);
  if (n < 0) BadCall(c, "String 的长度无效");
  std::string ch;
  if (a[1].type() == Variant::Type::Text) {
    const std::u32string t = U(a[1]);
    if (t.empty()) BadCall(c, "String 的字符不能是空字符串");
    ch = Utf8Of(t.substr(0, 1));
  } else {
    std::int64_t code = RoundedWhole(a[1]);
    if (code < 0) BadCall(c, "字符代码 " + std::to_string(code) + " 无效");
    ch = Text(NChar({Variant(code % 256), Variant(std::int64_t{0})}, c));
  }
  if (static_cast<double>(n) * static_cast<double>(ch.size()) > 100'000'000.0) BadCall(c, "内存不足");
  std::string out;
  out.reserve(static_cast<std::size_t>(n) * ch.size());
  for (std::int64_t i = 0; i < n; ++i) out += ch;
  return Variant(out);
}

// StrComp: -1, 0 or 1; compare 0 (the default) compares exactly, 1 without regard to case.
Variant NStrComp(const Args& a, const NativeContext& c) {
  const std::int64_t compare = a.size() > 2 ? RoundedWhole(a[2]) : 0;
  if (compare != 0 && compare != 1) BadCall(c, "StrComp 的比较方式无效");
  const std::u32string x = U(a[0]), y = U(a[1]);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const char32_t p = compare == 1 ? FoldCase(x[i]) : x[i], q = compare == 1 ? FoldCase(y[i]) : y[i];
    if (p != q) return Variant(std::int64_t{p < q ? -1 : 1});
  }
  return Variant(std::int64_t{x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1});
}

// IsNumeric: numbers, and texts that read as one (a sign, digits with thousands commas, a point, an
// exponent, or &H/&O); never a date or a Null.
Variant NIsNumeric(const Args& a, const NativeContext& c) {
  const std::int64_t yes = c.dialect->trueValue;
  const auto type = static_cast<ValueType>(Whole(a[1]));
  if (a[0].IsNull() || type == ValueType::DateTime) return Variant(std::int64_t{0});
  if (a[0].type() != Variant::Type::Text) return Variant(yes);
  const std::string s = text::Trim(*a[0].get<std::string>());
  std::size_t i = 0;
  if (s.size() > 2 && s[0] == '&') {
    const bool hex = s[1] == 'H' || s[1] == 'h';
    i = hex || s[1] == 'O' || s[1] == 'o' ? 2 : 1;
    if (i == s.size()) return Variant(std::int64_t{0});
    for (; i < s.size(); ++i) {
      const char ch = s[i];
      if (!(hex ? std::isxdigit(static_cast<unsigned char>(ch)) != 0 : ch >= '0' && ch <= '7')) return Variant(std::int64_t{0});
    }
    return Variant(yes);
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == ',' && digits))) {
    digits = digits || s[i] != ',';
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) digits = true, ++i;
  }
  if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) exp = true, ++i;
    if (!exp) return Variant(std::int64_t{0});
  }
  return Variant(digits && i == s.size() ? yes : std::int64_t{0});
}

// TimeSerial(hour, minute, second): each an Integer, carried over into the next unit.
Variant NTimeSerial(const Args& a, const NativeContext&) {
  std::int64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    parts[i] = RoundedWhole(a[static_cast<std::size_t>(i)]);
    if (parts[i] < -32768 || parts[i] > 32767) throw DbError("溢出");
  }
  const double serial = static_cast<double>(parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
  CivilOf(serial);  // within the calendar
  return Variant(DateTime{serial});
}

// DateValue: the date of a date text (or of a date), its time dropped.
Variant NDateValue(const Args& a, const NativeContext& c) {
  return Variant(DateTime{std::trunc(DateOf(a[0], c))});
}

Variant NCByte(const Args& a, const NativeContext&) { return Variant(CheckedRound(a, 0, 255)); }

// Asc: the code of the first character in the code page (a Chinese character's two GBK bytes as a signed
// Integer, as VBA gives them).
Variant NAsc(const Args& a, const NativeContext& c) {
  const std::u32string s = U(a[0]);
  if (s.empty()) BadCall(c, "Asc 的参数不能是空字符串");
  if (s[0] < 0x80) return Variant(static_cast<std::int64_t>(s[0]));
  const std::string bytes = CodePageBytes(Utf8Of(s.substr(0, 1)));
  if (bytes.size() != 2) return Variant(static_cast<std::int64_t>(static_cast<unsigned char>(bytes[0])));
  const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]));
  return Variant(static_cast<std::int64_t>(static_cast<std::int16_t>(code)));
}

// T-SQL ASCII: the code of the first character's first byte in the code page (a Chinese character's lead
// byte); UNICODE: the first character's UTF-16 code (a character past the BMP gives its high surrogate). NULL
// for an empty text.
Variant NAscii(const Args& a, const NativeContext&) {
  const std::string bytes = CodePageBytes(Text(a[0]));
  if (bytes.empty()) return Variant();
  return Variant(static_cast<std::int64_t>(static_cast<unsigned char>(bytes[0])));
}
Variant NUnicode(const Args& a, const NativeContext&) {
  const std::u32string s = U(a[0]);
  if (s.empty()) return Variant();
  const char32_t c = s[0];
  return Variant(static_cast<std::int64_t>(c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10)));
}

Variant NChooseIndex(const Args& a, const NativeContext&) {
  if (a[0].IsNull()) NullUse();
  return Variant(RoundedWhole(a[0]));
}

Variant NDataLength(const Args& a, const NativeContext&) {
  const std::int64_t mode = Whole(a[1]);
  if (const Bytes* b = a[0].get<Bytes>()) return Variant(static_cast<std::int64_t>(b->size()));
  const std::string s = Text(a[0]);
  const std::size_t n = mode == 2 ? Utf16Bytes(s).size() : mode == 3 ? s.size() : CodePageBytes(s).size();
  return Variant(static_cast<std::int64_t>(n));
}

Variant NTopyShort(const Args& a, const NativeContext&) {
  if (a[0].IsNull()) return Variant(std::string());
  return Variant(text::PinyinInitials(Text(a[0])));
}

struct Native {
  const char* name;
  Variant (*fn)(const Args&, const NativeContext&);
  bool nullIn;  // any NULL argument gives NULL without calling fn
};

const Native kNatives[] = {
    {"vt_year", NYear, true},
    {"vt_month", NMonth, true},
    {"vt_day", NDay, true},
    {"vt_hour", NHour, true},
    {"vt_minute", NMinute, true},
    {"vt_second", NSecond, true},
    {"vt_weekday", NWeekday, true},
    {"vt_dateadd", NDateAdd, true},
    {"vt_datediff", NDateDiff, true},
    {"vt_datepart", NDatePart, true},
    {"vt_dateserial", NDateSerial, true},
    {"vt_datename", NDateName, true},
    {"vt_stuff", NStuff, false},
    {"vt_patindex", NPatIndex, true},
    {"vt_datalength", NDataLength, true},
    {"vt_val", NVal, false},
    {"vt_string", NString, true},
    {"vt_strcomp", NStrComp, true},
    {"vt_isnumeric", NIsNumeric, false},
    {"vt_timeserial", NTimeSerial, true},
    {"vt_datevalue", NDateValue, true},
    {"vt_cbyte", NCByte, true},
    {"vt_asc", NAsc, true},
    {"vt_choose_index", NChooseIndex, false},
    {"vt_substring", NSubstring, true},
    {"vt_mid", NMid, true},
    {"vt_left", NLeft, true},
    {"vt_right", NRight, true},
    {"vt_charindex", NCharIndex, true},
    {"vt_instr", NInStr, true},
    {"vt_replace", NReplace, true},
    {"vt_ltrim", NLTrim, true},
    {"vt_rtrim", NRTrim, true},
    {"vt_trim", NTrim, true},
    {"vt_space", NSpace, true},
    {"vt_char", NChar, true},
    {"vt_replicate", NReplicate, true},
    {"vt_str", NStr, true},
    {"vt_round", NRound, true},
    {"vt_floor", NFloor, true},
    {"vt_ceiling", NCeiling, true},
    {"vt_fix", NFix, true},
    {"vt_sign", NSign, true},
    {"vt_sqrt", NSqrt, true},
    {"vt_sin", NSin, true},
    {"vt_cos", NCos, true},
    {"vt_tan", NTan, true},
    {"vt_atan", NAtan, true},
    {"vt_exp", NExp, true},
    {"vt_log", NLog, true},
    {"vt_log10", NLog10, true},
    {"vt_square", NSquare, true},
    {"vt_asin", NAsin, true},
    {"vt_acos", NAcos, true},
    {"vt_atn2", NAtn2, true},
    {"vt_cot", NCot, true},
    {"vt_ascii", NAscii, true},
    {"vt_unicode", NUnicode, true},
    {"vt_power", NPower, true},
    {"vt_reverse", NReverse, true},
    {"vt_quotename", NQuoteName, true},
    {"vt_cdate", NCDate, true},
    {"vt_cint", NCInt, true},
    {"vt_clng", NCLng, true},
    {"vt_cdbl", NCDbl, true},
    {"vt_ccur", NCCur, true},
    {"vt_cbool", NCBool, true},
    {"vt_textof", NTextOf, true},
    {"vt_format", NFormat, false},
    {"vt_cast", NCast, false},
    {"vt_topy_short", NTopyShort, false},
};

void Call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* pair = static_cast<const std::pair<const Native*, const NativeContext*>*>(sqlite3_user_data(ctx));
  const Native& n = *pair->first;
  try {
    Args args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
      if (n.nullIn && sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
      args.push_back(ValueOf(argv[i]));
    }
    if (n.name == std::string_view("vt_cast") && args[0].IsNull()) return sqlite3_result_null(ctx);
    Variant r = n.fn(args, *pair->second);
    // No function hands on an infinity: a result beyond a double is the engine's overflow.
    if (const double* d = r.get<double>(); d != nullptr && !std::isfinite(*d))
      throw DbError(IsAccess(*pair->second) ? "溢出" : "发生算术溢出错误");
    ResultValue(ctx, r);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

const FunctionDef* FindIn(const FunctionDef* begin, const FunctionDef* end, std::string_view name) {
  for (const FunctionDef* f = begin; f != end; ++f)
    if (name == f->name) return f;
  return nullptr;
}

bool FixedText(const std::string& typeName) {
  return typeName == "CHAR" || typeName == "NCHAR" || typeName == "CHARACTER" ||
         typeName == "NATIONAL CHAR" || typeName == "NATIONAL CHARACTER";
}

}  // namespace

const FunctionDef* FindLibraryFunction(DialectId dialect, std::string_view upperName) {
  if (dialect == DialectId::Access)
    return FindIn(std::begin(kAccessLibrary), std::end(kAccessLibrary), upperName);
  return FindIn(std::begin(kSqlServerLibrary), std::end(kSqlServerLibrary), upperName);
}

const FunctionDef* FindNativeRoutine(DialectId dialect, std::string_view upperName) {
  if (dialect == DialectId::Access) return nullptr;
  return FindIn(std::begin(kSqlServerRoutines), std::end(kSqlServerRoutines), upperName);
}

std::string CastSql(const Expr& cast, const std::string& value) {
  const Expr& arg = *cast.args[0];
  // CONVERT with a NULL style gives NULL.
  if (cast.args.size() > 1 && cast.args[1]->value.IsNull()) return "NULL";
  std::string style = cast.args.size() > 1 ? Generator::QuoteText(cast.args[1]->value.AsText()) : "NULL";
  // Decimals are cast by the generator, exactly (vt_decimal).
  int scale = -1;
  std::string limit = "0";
  if (cast.text == "MONEY") {
    scale = 4;
    limit = "922337203685477.5807";
  } else if (cast.text == "SMALLMONEY") {
    scale = 4;
    limit = "214748.3647";
  }
  return "vt_cast(" + value + ", " + TypeCode(arg) + ", " + std::to_string(static_cast<int>(cast.type.kind)) +
         ", " + std::to_string(cast.type.size) + ", " + style + ", " + (FixedText(cast.text) ? "1" : "0") +
         ", " + std::to_string(scale) + ", " + limit + ", " + std::to_string(static_cast<int>(arg.type.kind)) + ")";
}

std::string TextOfSql(const Expr& e, const std::string& value) {
  ValueType t = e.type.type;
  if (t == ValueType::Text || t == ValueType::Null || t == ValueType::Unknown) return value;
  return "vt_textof(" + value + ", " + TypeCode(e) + ")";
}

void RegisterLibraryFunctions(sqlite3* db, const NativeContext* ctx) {
  // Each function carries its (native, context) pair; SQLite frees it with the connection.
  for (const Native& n : kNatives) {
    auto* pair = new std::pair<const Native*, const NativeContext*>(&n, ctx);
    auto destroy = [](void* p) { delete static_cast<std::pair<const Native*, const NativeContext*>*>(p); };
    if (sqlite3_create_function_v2(db, n.name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, pair, Call, nullptr,
                                   nullptr, destroy) != SQLITE_OK) {
      throw DbError(std::string("无法注册函数 ") + n.name + ": " + sqlite3_errmsg(db));
    }
  }
}

}  // namespace vt::db::sql
