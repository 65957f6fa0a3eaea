#include "db/sql/NativeFunctions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "db/Error.h"
#include "db/sql/Collation.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Decimals.h"
#include "db/sql/Dialect.h"
#include "db/sql/Library.h"
#include "db/sql/SqliteValues.h"
#include "platform/Clock.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

std::u32string Decode(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c, extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    } else {
      cp = 0xFFFD, extra = 0;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

std::string Encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) text::AppendUtf8(out, c);
  return out;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Matches one [...] class at p (p points after '['); returns the index after ']' or npos when unterminated.
std::size_t MatchClass(const std::u32string& p, std::size_t i, char32_t c, bool fold, bool& matched) {
  bool negate = false;
  if (i < p.size() && (p[i] == '^' || p[i] == '!')) {
    negate = true;
    ++i;
  }
  bool any = false;
  std::size_t start = i;
  while (i < p.size() && (p[i] != ']' || i == start)) {
    char32_t lo = fold ? Fold(p[i]) : p[i];
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      char32_t hi = fold ? Fold(p[i + 2]) : p[i + 2];
      if (c >= lo && c <= hi) any = true;
      i += 3;
    } else {
      if (c == lo) any = true;
      ++i;
    }
  }
  if (i >= p.size()) return std::u32string::npos;
  matched = any != negate;
  return i + 1;
}

// Whether the pattern element at pi matches c; sets next to the index after the element. An
// unterminated '[' is an ordinary character.
bool MatchOne(const std::u32string& p, std::size_t pi, char32_t c, char32_t esc, bool fold, std::size_t& next) {
  auto same = [fold](char32_t x, char32_t y) { return fold ? Fold(x) == Fold(y) : x == y; };
  char32_t pc = p[pi];
  if (esc != 0 && pc == esc && pi + 1 < p.size()) {
    next = pi + 2;
    return same(c, p[pi + 1]);
  }
  if (pc == '_') {
    next = pi + 1;
    return true;
  }
  if (pc == '[') {
    bool matched = false;
    std::size_t after = MatchClass(p, pi + 1, fold ? Fold(c) : c, fold, matched);
    if (after != std::u32string::npos) {
      next = after;
      return matched;
    }
  }
  next = pi + 1;
  return same(c, pc);
}

// Every element but % matches exactly one character, so backtracking to the last % is enough: time is
// bounded by text length times pattern length whatever the pattern.
bool Match(const std::u32string& t, const std::u32string& p, char32_t esc, bool fold) {
  std::size_t ti = 0, pi = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '%') {
      while (pi < p.size() && p[pi] == '%') ++pi;
      if (pi == p.size()) return true;  // a trailing % takes the rest
      starP = pi;
      starT = ti;
      continue;
    }
    std::size_t next = 0;
    if (pi < p.size() && MatchOne(p, pi, t[ti], esc, fold, next)) {
      ++ti;
      pi = next;
      continue;
    }
    if (starP == std::u32string::npos) return false;
    pi = starP;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

const NativeContext& Ctx(sqlite3_context* c) { return *static_cast<const NativeContext*>(sqlite3_user_data(c)); }

// vt_like(text, pattern[, escape]) as Jet has it; vt_like(text, pattern, escape or NULL, mode) as T-SQL has
// it, mode 1 when case counts and 2 when accents do not (the collation's). T-SQL ignores the trailing
// blanks of the text matched (not of the pattern): 'abc  ' LIKE 'abc' holds, 'abc' LIKE 'abc ' does not.
void Like(sqlite3_context* c, int argc, sqlite3_value** argv) {
  const bool tsql = argc == 4;
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL && !(tsql && i == 2)) return sqlite3_result_null(c);
  std::u32string text = Decode(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  std::u32string pattern = Decode(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
  char32_t esc = 0;
  if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    std::u32string e = Decode(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])));
    if (e.size() != 1) return sqlite3_result_error(c, "LIKE 的 ESCAPE 必须是一个字符", -1);
    esc = e[0];
  }
  Collation coll;
  if (tsql) {
    const int mode = sqlite3_value_int(argv[3]);
    coll.caseSensitive = (mode & 1) != 0;
    coll.accentSensitive = (mode & 2) == 0;
  }
  if (!coll.accentSensitive) {
    for (char32_t& ch : text) ch = CollationKey(ch, Collation{true, false});
    for (char32_t& ch : pattern) ch = CollationKey(ch, Collation{true, false});
  }
  bool match = Match(text, pattern, esc, !coll.caseSensitive);
  if (!match && tsql) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == U' ') --end;
    if (end < text.size()) match = Match(text.substr(0, end), pattern, esc, !coll.caseSensitive);
  }
  sqlite3_result_int(c, match ? 1 : 0);
}

void Conv(sqlite3_context* c, int, sqlite3_value** argv) {
  try {
    auto kind = static_cast<FieldKind>(sqlite3_value_int(argv[1]));
    int size = sqlite3_value_int(argv[2]);
    const char* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[3]));
    Variant v = ValueOf(argv[0]);
    ResultValue(c, ToStorage(v, kind, size, *Ctx(c).dialect, name ? name : ""));
  } catch (const std::exception& e) {
    sqlite3_result_error(c, e.what(), -1);
  }
}

// Money as stored (ten-thousandths) from its value; beyond money's range the overflow error.
void Money(sqlite3_context* c, int, sqlite3_value** argv) {
  try {
    Variant v = ValueOf(argv[0]);
    if (v.IsNull()) return sqlite3_result_null(c);
    sqlite3_result_int64(c, MoneyOf(v).scaled);
  } catch (const std::exception& e) {
    sqlite3_result_error(c, e.what(), -1);
  }
}

// A decimal operand: integers and decimal texts exactly, a double by its shortest text.
Decimal DecimalArg(sqlite3_value* v) {
  const Variant x = ValueOf(v);
  if (x.type() == Variant::Type::Text) {
    Decimal d;
    if (!Decimal::FromText(*x.get<std::string>(), d)) throw DbError("从数据类型 varchar 转换为 numeric 时出错");
    return d;
  }
  try {
    return x.AsDecimal();
  } catch (const ConversionError&) {
    DecimalOverflow();
  }
}

// vt_decimal(op, a, b, size): the decimal a op b of the shape size carries (Decimals.h), as its text.
// op: + - * / % as the operators; n: -a; a: ABS(a); c: a converted (size 0: as exact as it is);
// m: a, money as stored (ten-thousandths), as a decimal(19,4); r: a rounded to the scale, kept whole when
// it passes the precision (what an older file held); R, E, T: a rounded at b places half away from zero, half
// to even, toward zero; F, C: a rounded down, up to a whole number.
void DecimalOp(sqlite3_context* c, int, sqlite3_value** argv) {
  const char op = static_cast<char>(sqlite3_value_text(argv[0]) ? sqlite3_value_text(argv[0])[0] : 0);
  const bool binary = op == '+' || op == '-' || op == '*' || op == '/' || op == '%';
  const bool places = op == 'R' || op == 'E' || op == 'T';
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL ||
      ((binary || places) && sqlite3_value_type(argv[2]) == SQLITE_NULL))
    return sqlite3_result_null(c);
  try {
    const int size = sqlite3_value_int(argv[3]);
    const DecimalShape shape = ShapeOfSize(size);
    Decimal r;
    if (op == 'm') {
      r = Decimal{sqlite3_value_int64(argv[1]), 19, 4};
    } else {
      const Decimal a = DecimalArg(argv[1]);
      if (binary) {
        r = Arithmetic(op, a, DecimalArg(argv[2]), shape);
      } else if (places || op == 'F' || op == 'C') {
        const Rounding how = op == 'R'   ? Rounding::HalfAwayFromZero
                             : op == 'E' ? Rounding::HalfToEven
                             : op == 'T' ? Rounding::TowardZero
                             : op == 'F' ? Rounding::Down
                                         : Rounding::Up;
        const sqlite3_int64 at = places ? sqlite3_value_int64(argv[2]) : 0;
        r = Fit(RoundAt(a, static_cast<int>(std::clamp<sqlite3_int64>(at, -100, 100)), how), shape);
      } else if (op == 'r') {
        r = a;
        try {
          r = Fit(a, {38, shape.scale});
        } catch (const DbError&) {
        }
      } else {
        r = a;
        if (op == 'n' || (op == 'a' && a.unscaled < 0)) r.unscaled = -r.unscaled;
        if (IsDecimalSize(size)) r = Fit(r, shape);
      }
    }
    const std::string s = r.ToText();
    sqlite3_result_text64(c, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const DbError& e) {
    // Jet names every overflow alike.
    if (Ctx(c).dialect->IsAccess() && std::string(e.what()).find("溢出") != std::string::npos)
      return sqlite3_result_error(c, "溢出", -1);
    sqlite3_result_error(c, e.what(), -1);
  }
}

// vt_decimal_sum(x): the exact sum of decimals (of at most 38 digits at the finest scale met), as text.
// SQLite's aggregate room is zeroed and aligned to 8 bytes only: the 128-bit total is kept as bytes.
struct DecimalSum {
  bool any;
  bool failed;
  int scale;
  unsigned char unscaled[sizeof(Int128)];
};

Decimal TotalOf(const DecimalSum& s) {
  Decimal d{0, 38, s.scale};
  std::memcpy(&d.unscaled, s.unscaled, sizeof d.unscaled);
  return d;
}

void DecimalSumStep(sqlite3_context* c, int, sqlite3_value** argv) {
  auto* s = static_cast<DecimalSum*>(sqlite3_aggregate_context(c, sizeof(DecimalSum)));
  if (s == nullptr) return sqlite3_result_error_nomem(c);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || s->failed) return;
  try {
    const Decimal x = DecimalArg(argv[0]);
    const Decimal total = TotalOf(*s);
    const Decimal sum = Arithmetic('+', total, x, {38, std::max(total.scale, x.scale)});
    std::memcpy(s->unscaled, &sum.unscaled, sizeof s->unscaled);
    s->scale = sum.scale;
    s->any = true;
  } catch (const std::exception& e) {
    s->failed = true;
    sqlite3_result_error(c, e.what(), -1);
  }
}

void DecimalSumFinal(sqlite3_context* c) {
  auto* s = static_cast<DecimalSum*>(sqlite3_aggregate_context(c, 0));
  if (s == nullptr || !s->any) return sqlite3_result_null(c);
  if (s->failed) return sqlite3_result_error(c, "将 numeric 转换为数据类型 numeric 时出现算术溢出错误", -1);
  const std::string t = TotalOf(*s).ToText();
  sqlite3_result_text64(c, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// vt_single_value(x): the one value of a scalar subquery's rows (NULL when it has none); a second row is the
// engine's error, as both engines refuse a subquery used as a value that returns more than one row.
struct SingleValue {
  sqlite3_value* value;
  bool seen;
};

void SingleValueStep(sqlite3_context* c, int, sqlite3_value** argv) {
  auto* s = static_cast<SingleValue*>(sqlite3_aggregate_context(c, sizeof(SingleValue)));
  if (s == nullptr) return sqlite3_result_error_nomem(c);
  if (s->seen) {
    return sqlite3_result_error(c,
                                Ctx(c).dialect->IsAccess()
                                    ? "此子查询最多只能返回一条记录"
                                    : "子查询返回的值不止一个。当子查询跟随在 =、!=、<、<=、>、>= 之后, 或子查询用作表达式时, "
                                      "这种情况是不允许的",
                                -1);
  }
  s->seen = true;
  s->value = sqlite3_value_dup(argv[0]);
  if (s->value == nullptr) sqlite3_result_error_nomem(c);
}

void SingleValueFinal(sqlite3_context* c) {
  auto* s = static_cast<SingleValue*>(sqlite3_aggregate_context(c, 0));
  if (s == nullptr || s->value == nullptr) return sqlite3_result_null(c);
  sqlite3_result_value(c, s->value);
  sqlite3_value_free(s->value);
  s->value = nullptr;
}

// vt_money_div(a, b, money): money a divided by b (money when `money`, else an integer), both as stored and
// the quotient as stored, rounded to ten-thousandths half away from zero. AVG of money is SUM over COUNT.
void MoneyDiv(sqlite3_context* c, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(c);
  const Int128 d = sqlite3_value_int64(argv[1]);
  if (d == 0) return sqlite3_result_error(c, "遇到以零作除数错误", -1);
  const Int128 n = Int128{sqlite3_value_int64(argv[0])} * (sqlite3_value_int(argv[2]) != 0 ? 10000 : 1);
  Int128 q = n / d;
  const Int128 r = n % d;
  if (r != 0 && 2 * (r < 0 ? -r : r) >= (d < 0 ? -d : d)) q += (n < 0) != (d < 0) ? -1 : 1;
  if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max())
    return sqlite3_result_error(c, "将表达式转换为数据类型 money 时出现算术溢出错误", -1);
  sqlite3_result_int64(c, static_cast<sqlite3_int64>(q));
}

int DecimalCollation(void*, int na, const void* a, int nb, const void* b) {
  return CompareDecimalTexts(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                             std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

void Now(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_double(c, ClockSerial(Ctx(c).clock)); }
void Today(sqlite3_context* c, int, sqlite3_value**) {
  sqlite3_result_double(c, std::floor(ClockSerial(Ctx(c).clock)));
}
void TimeOfDay(sqlite3_context* c, int, sqlite3_value**) {
  const platform::Clock* clock = Ctx(c).clock;
  platform::CivilTime t = (clock != nullptr ? *clock : platform::ProcessClock()).Now();
  sqlite3_result_double(c, DateTime::FromParts(1899, 12, 30, t.hour, t.minute, t.second + t.msec / 1000.0).serial);
}

bool NumberArgs(sqlite3_context* c, sqlite3_value** argv, double& a, double& b) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return false;
  }
  a = sqlite3_value_double(argv[0]);
  b = sqlite3_value_double(argv[1]);
  return true;
}

void Div(sqlite3_context* c, int, sqlite3_value** argv) {
  double a, b;
  if (!NumberArgs(c, argv, a, b)) return;
  if (b == 0) return sqlite3_result_error(c, "遇到以零作除数错误", -1);
  sqlite3_result_double(c, a / b);
}

// The whole number of an operand of \\ and Mod; false when it lies outside 64 bits.
bool IntArg(sqlite3_value* v, bool round, std::int64_t& out) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    out = sqlite3_value_int64(v);
    return true;
  }
  double d = sqlite3_value_double(v);
  d = round ? std::nearbyint(d) : std::trunc(d);
  if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// Both operands of \\ or Mod; false when the result was set (NULL, or an error).
bool IntOperands(sqlite3_context* c, sqlite3_value** argv, std::int64_t& a, std::int64_t& b) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return false;
  }
  bool round = Ctx(c).dialect->IsAccess();
  if (!IntArg(argv[0], round, a) || !IntArg(argv[1], round, b) ||
      (a == std::numeric_limits<std::int64_t>::min() && b == -1)) {
    sqlite3_result_error(c, "算术溢出", -1);
    return false;
  }
  if (b == 0) {
    sqlite3_result_error(c, "遇到以零作除数错误", -1);
    return false;
  }
  return true;
}

void IntDiv(sqlite3_context* c, int, sqlite3_value** argv) {
  std::int64_t a, b;
  if (IntOperands(c, argv, a, b)) sqlite3_result_int64(c, a / b);
}

void Mod(sqlite3_context* c, int, sqlite3_value** argv) {
  std::int64_t a, b;
  if (IntOperands(c, argv, a, b)) sqlite3_result_int64(c, a % b);
}

// T-SQL % of numbers with a fraction: the remainder has the dividend's sign.
void FloatMod(sqlite3_context* c, int, sqlite3_value** argv) {
  double a, b;
  if (!NumberArgs(c, argv, a, b)) return;
  if (b == 0) return sqlite3_result_error(c, "遇到以零作除数错误", -1);
  sqlite3_result_double(c, std::fmod(a, b));
}

// vt_intcheck(value, bits[, message]): a T-SQL int (32) or bigint (64) result. SQLite goes on in floating
// point where the integer overflows; SQL Server stops with its arithmetic overflow error (or the message given).
void IntCheck(sqlite3_context* c, int argc, sqlite3_value** argv) {
  const bool big = sqlite3_value_int(argv[1]) == 64;
  const double lo = big ? -9223372036854775808.0 : -2147483648.0, hi = big ? 9223372036854775807.0 : 2147483647.0;
  bool fits = true;
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
      fits = big || (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max());
      break;
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(argv[0]);
      // A bigint result that arrives in floating point has already left the range.
      fits = big ? d > lo && d < hi : d >= lo && d <= hi;
      break;
    }
    default:
      break;
  }
  if (!fits && argc > 2) return sqlite3_result_error(c, reinterpret_cast<const char*>(sqlite3_value_text(argv[2])), -1);
  if (!fits)
    return sqlite3_result_error(
        c, big ? "将表达式转换为数据类型 bigint 时出现算术溢出错误" : "将表达式转换为数据类型 int 时出现算术溢出错误", -1);
  sqlite3_result_value(c, argv[0]);
}

void Text(sqlite3_context* c, int, sqlite3_value** argv) {
  try {
    Variant v = ValueOf(argv[0]);
    if (v.IsNull()) return sqlite3_result_null(c);
    ResultValue(c, Variant(v.AsText()));
  } catch (const std::exception& e) {
    sqlite3_result_error(c, e.what(), -1);
  }
}

// Access & over a chain of operands: NULL only when all are; a NULL one counts as empty text.
void Amp(sqlite3_context* c, int argc, sqlite3_value** argv) {
  bool allNull = true;
  for (int i = 0; i < argc; ++i) allNull = allNull && sqlite3_value_type(argv[i]) == SQLITE_NULL;
  if (allNull) return sqlite3_result_null(c);
  try {
    std::string out;
    for (int i = 0; i < argc; ++i) {
      Variant v = ValueOf(argv[i]);
      if (!v.IsNull()) out += v.AsText();
    }
    sqlite3_result_text64(c, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception& e) {
    sqlite3_result_error(c, e.what(), -1);
  }
}

void CaseMap(sqlite3_context* c, sqlite3_value* v, bool upper) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(c);
  std::u32string s = Decode(reinterpret_cast<const char*>(sqlite3_value_text(v)));
  for (char32_t& ch : s) ch = static_cast<char32_t>(upper ? u_toupper(static_cast<UChar32>(ch)) : u_tolower(static_cast<UChar32>(ch)));
  std::string out = Encode(s);
  sqlite3_result_text64(c, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Upper(sqlite3_context* c, int, sqlite3_value** argv) { CaseMap(c, argv[0], true); }
void Lower(sqlite3_context* c, int, sqlite3_value** argv) { CaseMap(c, argv[0], false); }

// 'dbo.x', '[dbo].[x]', 'x' → x
void ObjectName(sqlite3_context* c, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  std::string s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') {
      std::size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] == ']') {
          if (j + 1 < s.size() && s[j + 1] == ']') {
            parts.back() += ']';
            j += 2;
            continue;
          }
          break;
        }
        parts.back() += s[j++];
      }
      i = j;
    } else if (s[i] == '.') {
      parts.emplace_back();
    } else {
      parts.back() += s[i];
    }
  }
  std::string name = parts.back();
  sqlite3_result_text64(c, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::u32string Utf32Of(const std::string& utf8) { return Decode(utf8); }
std::string Utf8Of(const std::u32string& text) { return Encode(text); }
char32_t FoldCase(char32_t c) { return Fold(c); }

bool LikeMatch(const std::string& text, const std::string& pattern, char32_t escape) {
  return Match(Decode(text), Decode(pattern), escape, true);
}

std::int64_t PatternIndex(const std::u32string& text, const std::u32string& pattern) {
  // One pass of the pattern's automaton over the text; each state keeps the earliest start that reaches it
  // (two runs in one state at one place go on alike, so the earlier start is the one that counts).
  constexpr std::size_t kNone = std::u32string::npos;
  const std::size_t m = pattern.size();
  // Leading %s say where to look, not what to match: runs start after them, at every place.
  std::size_t first = 0;
  while (first < m && pattern[first] == U'%') ++first;
  const bool anywhere = first > 0;
  if (first == m && anywhere) return 1;  // nothing but %: it matches at once
  std::vector<std::size_t> best(m + 1, kNone), next(m + 1, kNone);
  auto closure = [&]() {
    for (std::size_t s = 0; s < m; ++s)
      if (pattern[s] == U'%' && best[s] < best[s + 1]) best[s + 1] = best[s];
  };
  for (std::size_t j = 0;; ++j) {
    if ((anywhere || j == 0) && j < best[first]) best[first] = j;
    closure();
    if (j == text.size()) break;
    std::fill(next.begin(), next.end(), kNone);
    for (std::size_t s = first; s < m; ++s) {
      if (best[s] == kNone) continue;
      if (pattern[s] == U'%') {
        next[s] = std::min(next[s], best[s]);
        continue;
      }
      std::size_t after = 0;
      if (MatchOne(pattern, s, text[j], 0, true, after)) next[after] = std::min(next[after], best[s]);
    }
    best.swap(next);
  }
  return best[m] == kNone ? 0 : static_cast<std::int64_t>(best[m]) + 1;
}

double ClockSerial(const platform::Clock* clock) {
  const platform::Clock& clk = clock != nullptr ? *clock : platform::ProcessClock();
  platform::CivilTime t = clk.Now();
  return DateTime::FromParts(t.year, t.month, t.day, t.hour, t.minute, t.second + t.msec / 1000.0).serial;
}

void RegisterNativeFunctions(sqlite3* db, const NativeContext* ctx) {
  void* user = const_cast<NativeContext*>(ctx);
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct F {
    const char* name;
    int args;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const F fns[] = {
      {"vt_like", 2, det, Like},         {"vt_like", 3, det, Like},     {"vt_like", 4, det, Like},     {"vt_conv", 4, det, Conv},
      {"vt_money", 1, det, Money},
      {"vt_now", 0, SQLITE_UTF8, Now},   {"vt_today", 0, SQLITE_UTF8, Today},
      {"vt_time", 0, SQLITE_UTF8, TimeOfDay},
      {"vt_div", 2, det, Div},           {"vt_idiv", 2, det, IntDiv},   {"vt_mod", 2, det, Mod},
      {"vt_fmod", 2, det, FloatMod},
      {"vt_intcheck", 2, det, IntCheck}, {"vt_intcheck", 3, det, IntCheck},
      {"vt_decimal", 4, det, DecimalOp},  {"vt_money_div", 3, det, MoneyDiv},
      {"vt_text", 1, det, Text},         {"vt_amp", -1, det, Amp},         {"vt_upper", 1, det, Upper},   {"vt_lower", 1, det, Lower},
      {"vt_object_name", 1, det, ObjectName},
  };
  for (const F& f : fns) {
    if (sqlite3_create_function_v2(db, f.name, f.args, f.flags, user, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw DbError(std::string("无法注册函数 ") + f.name + ": " + sqlite3_errmsg(db));
    }
  }
  if (sqlite3_create_function_v2(db, "vt_decimal_sum", 1, det, user, nullptr, DecimalSumStep, DecimalSumFinal,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "vt_single_value", 1, det, user, nullptr, SingleValueStep, SingleValueFinal,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_collation_v2(db, "VT_DECIMAL", SQLITE_UTF8, nullptr, DecimalCollation, nullptr) != SQLITE_OK) {
    throw DbError(std::string("无法注册小数的函数: ") + sqlite3_errmsg(db));
  }
  RegisterLibraryFunctions(db, ctx);
  RegisterCollations(db);
}

}  // namespace vt::db::sql
