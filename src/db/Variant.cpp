#include "db/Variant.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "text/Encoding.h"

namespace vt::db {
namespace {

bool ValidDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string ShortestDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::int64_t RoundHalfEven(double d) {
  double r = std::nearbyint(d);  // default rounding mode is to nearest, ties to even
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
    throw ConversionError("数值超出整数范围");
  return static_cast<std::int64_t>(r);
}

bool ParseNumber(const std::string& raw, double& out) {
  std::string s = text::Trim(raw);
  if (s.empty()) return false;
  const char* b = s.c_str();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, s.c_str() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.c_str() + s.size();
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569;  // 25569: 1899-12-30 → 1970-01-01
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468 - 25569;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, double second) {
  double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
  double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before 1899-12-30 the integer part counts back while the time still counts forward.
  return DateTime{days >= 0 ? days + frac : days - frac};
}

void DateTime::ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) const {
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  auto ms = static_cast<std::int64_t>(std::llround(frac * 86400000.0));
  auto days = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {  // rounding reached the next midnight
    ms -= 86400000;
    days += serial >= 0 ? 1 : -1;
  }
  CivilFromDays(days, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

std::string DateTime::ToText() const {
  int y, mo, d, h, mi, s, ms;
  ToParts(y, mo, d, h, mi, s, ms);
  char buf[48];
  if (ms)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

bool DateTime::Parse(const std::string& raw, DateTime& out) {
  std::string s = text::Trim(raw);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  char tail = 0;
  auto timeOnly = [&](const char* t) {
    int n = std::sscanf(t, "%d:%d:%d%c", &h, &mi, &sec, &tail);
    return (n == 2 || n == 3) && h >= 0 && h < 24 && mi >= 0 && mi < 60 && sec >= 0 && sec < 60;
  };
  if (s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos) {
    y = std::atoi(s.substr(0, 4).c_str());
    mo = std::atoi(s.substr(4, 2).c_str());
    d = std::atoi(s.substr(6, 2).c_str());
    if (!ValidDate(y, mo, d)) return false;
    out = FromParts(y, mo, d);
    return true;
  }
  char sep1 = 0, sep2 = 0;
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%d%c%d%c%d%n", &y, &sep1, &mo, &sep2, &d, &consumed) == 5 && sep1 == sep2 &&
      (sep1 == '-' || sep1 == '/' || sep1 == '.')) {
    if (!ValidDate(y, mo, d)) return false;
    std::string rest = text::Trim(s.substr(static_cast<size_t>(consumed)));
    if (!rest.empty()) {
      std::string frac;
      auto dot = rest.find('.');
      if (dot != std::string::npos) {
        frac = rest.substr(dot + 1);
        rest = rest.substr(0, dot);
        if (frac.empty() || frac.size() > 3 || frac.find_first_not_of("0123456789") != std::string::npos)
          return false;
        while (frac.size() < 3) frac += '0';
        ms = std::atoi(frac.c_str());
      }
      if (!timeOnly(rest.c_str())) return false;
    }
    out = FromParts(y, mo, d, h, mi, sec + ms / 1000.0);
    return true;
  }
  if (timeOnly(s.c_str())) {
    out = FromParts(1899, 12, 30, h, mi, sec);
    return true;
  }
  return false;
}

std::string Currency::ToText() const {
  // The magnitude as unsigned: the smallest value has no positive counterpart.
  const std::uint64_t a = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string r = std::to_string(a / 10000);
  std::uint64_t f = a % 10000;
  if (f) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(f));
    std::string fs(buf);
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    r += "." + fs;
  }
  return scaled < 0 ? "-" + r : r;
}

bool Currency::FromDouble(double d, Currency& out) {
  // Jet rounds the double's exact value times 10^4 half to even, not that product rounded to a double:
  // 9.21375 (a double a little below it) is 9.2137. p + err is the exact product.
  const double p = d * 10000.0;
  if (!(std::fabs(p) <= 9223372036854775808.0)) return false;
  const double err = std::fma(d, 10000.0, -p);
  Int128 n;
  if (std::fabs(p) < 4503599627370496.0) {
    // Below 2^52 p keeps its fraction and the error only decides a p that lies on a half.
    double r = std::nearbyint(p);
    if (p - r == 0.5 && err > 0) r += 1;
    if (p - r == -0.5 && err < 0) r -= 1;
    n = static_cast<Int128>(r);
  } else {
    // p is whole; the error (at most 512) is rounded, a half to the even total.
    const double below = std::floor(err);
    n = static_cast<Int128>(p) + static_cast<Int128>(below);
    const double rest = err - below;
    if (rest > 0.5 || (rest == 0.5 && (n & 1) != 0)) n += 1;
  }
  // The range is the half-open [-2^63, 2^63).
  if (n < std::numeric_limits<std::int64_t>::min() || n > std::numeric_limits<std::int64_t>::max()) return false;
  out.scaled = static_cast<std::int64_t>(n);
  return true;
}

bool Currency::FromDecimalText(std::string_view s, Currency& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // The magnitude is gathered as a negative number, so the smallest value fits too.
  std::int64_t v = 0;
  int decimals = 0, digits = 0;
  bool dot = false, fifth = false, roundUp = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++digits;
    if (dot && decimals == 4) {
      // Only the fifth decimal decides the rounding; later ones are dropped.
      if (!fifth) roundUp = c >= '5';
      fifth = true;
      continue;
    }
    if (dot) ++decimals;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) return false;
  }
  if (digits == 0) return false;
  for (; decimals < 4; ++decimals)
    if (__builtin_mul_overflow(v, 10, &v)) return false;
  if (roundUp && __builtin_sub_overflow(v, 1, &v)) return false;
  if (!neg && v == std::numeric_limits<std::int64_t>::min()) return false;
  out.scaled = neg ? v : -v;
  return true;
}

namespace {

UInt128 Magnitude(Int128 v) { return v < 0 ? UInt128(0) - static_cast<UInt128>(v) : static_cast<UInt128>(v); }

// 10^n for n in 0..38.
Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

std::string Decimal::ToText() const {
  UInt128 a = Magnitude(unscaled);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
    a /= 10;
  } while (a != 0);
  if (scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(scale))
      digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  return unscaled < 0 ? "-" + digits : digits;
}

bool Decimal::FromText(std::string_view raw, Decimal& out) {
  std::size_t b = 0, e = raw.size();
  while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
  const std::string_view s = raw.substr(b, e - b);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::string digits;  // significant digits of the mantissa, the point dropped
  int fraction = 0, mantissa = 0;
  bool dot = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    const char c = s[i];
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++mantissa;
    if (dot) ++fraction;
    if (c != '0' || !digits.empty()) digits += c;
    if (digits.size() > 38) return false;
  }
  if (mantissa == 0) return false;
  int exponent = 0;
  if (i < s.size()) {
    ++i;
    bool expNeg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNeg = s[i++] == '-';
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      if (exponent < 1000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (expNeg) exponent = -exponent;
  }
  int scale = fraction - exponent;
  if (scale < 0) {
    if (!digits.empty()) digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  const int precision = std::max({static_cast<int>(digits.size()), scale, 1});
  if (precision > 38) return false;
  Int128 v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  out.unscaled = neg ? -v : v;
  out.precision = precision;
  out.scale = scale;
  return true;
}

double Decimal::ToDouble() const {
  // Through the text: the nearest double, rounded once.
  const std::string t = ToText();
  double d = 0;
  std::from_chars(t.data(), t.data() + t.size(), d);
  return d;
}

bool operator==(const Decimal& a, const Decimal& b) {
  if ((a.unscaled < 0) != (b.unscaled < 0)) return false;
  const Decimal& fine = a.scale >= b.scale ? a : b;
  const Decimal& coarse = a.scale >= b.scale ? b : a;
  Int128 up;
  // Beyond the range the finer one holds, the two cannot be equal.
  if (__builtin_mul_overflow(coarse.unscaled, Pow10(fine.scale - coarse.scale), &up)) return false;
  return up == fine.unscaled;
}

bool Variant::AsBool() const {
  switch (type()) {
    case Type::Bool: return *get<bool>();
    case Type::Int: return *get<std::int64_t>() != 0;
    case Type::Double: return *get<double>() != 0;
    case Type::Currency: return get<Currency>()->scaled != 0;
    case Type::Decimal: return get<Decimal>()->unscaled != 0;
    case Type::Text: {
      const std::string t = text::AsciiLower(text::Trim(*get<std::string>()));
      if (t == "true" || t == "yes" || t == "on") return true;
      if (t == "false" || t == "no" || t == "off") return false;
      double d;
      if (ParseNumber(t, d)) return d != 0;
      throw ConversionError("“" + *get<std::string>() + "”不是有效的布尔值");
    }
    default: throw ConversionError(IsNull() ? "空值不能转换为布尔值" : "该值不能转换为布尔值");
  }
}

std::int64_t Variant::AsInt() const {
  switch (type()) {
    case Type::Bool: return *get<bool>() ? -1 : 0;
    case Type::Int: return *get<std::int64_t>();
    case Type::Double: return RoundHalfEven(*get<double>());
    case Type::Currency: return RoundHalfEven(get<Currency>()->ToDouble());
    case Type::Decimal: {
      const Decimal& d = *get<Decimal>();
      const Int128 unit = Pow10(d.scale);
      Int128 q = d.unscaled / unit;
      const UInt128 twice = Magnitude(d.unscaled % unit) * 2;
      if (twice > static_cast<UInt128>(unit) || (twice == static_cast<UInt128>(unit) && q % 2 != 0))
        q += d.unscaled < 0 ? -1 : 1;
      if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max())
        throw ConversionError("数值超出整数范围");
      return static_cast<std::int64_t>(q);
    }
    case Type::DateTime: return RoundHalfEven(get<DateTime>()->serial);
    case Type::Text: {
      double d;
      if (ParseNumber(*get<std::string>(), d)) return RoundHalfEven(d);
      throw ConversionError("“" + *get<std::string>() + "”不是有效的整数");
    }
    default: throw ConversionError(IsNull() ? "空值不能转换为整数" : "该值不能转换为整数");
  }
}

double Variant::AsDouble() const {
  switch (type()) {
    case Type::Bool: return *get<bool>() ? -1 : 0;
    case Type::Int: return static_cast<double>(*get<std::int64_t>());
    case Type::Double: return *get<double>();
    case Type::Currency: return get<Currency>()->ToDouble();
    case Type::Decimal: return get<Decimal>()->ToDouble();
    case Type::DateTime: return get<DateTime>()->serial;
    case Type::Text: {
      double d;
      if (ParseNumber(*get<std::string>(), d)) return d;
      throw ConversionError("“" + *get<std::string>() + "”不是有效的数字");
    }
    default: throw ConversionError(IsNull() ? "空值不能转换为数字" : "该值不能转换为数字");
  }
}

Currency Variant::AsCurrency() const {
  if (auto c = get<Currency>()) return *c;
  Currency c;
  if (auto i = get<std::int64_t>()) {
    if (__builtin_mul_overflow(*i, 10000, &c.scaled)) throw ConversionError("数值超出货币范围");
    return c;
  }
  // Decimal text is read exactly, so "0.1" is one thousand ten-thousandths and not a binary approximation.
  if (type() == Type::Text && Currency::FromDecimalText(text::Trim(*get<std::string>()), c)) return c;
  if (auto d = get<Decimal>()) {
    if (!Currency::FromDecimalText(d->ToText(), c)) throw ConversionError("数值超出货币范围");
    return c;
  }
  if (!Currency::FromDouble(AsDouble(), c)) throw ConversionError("数值超出货币范围");
  return c;
}

Decimal Variant::AsDecimal() const {
  Decimal d;
  switch (type()) {
    case Type::Decimal: return *get<Decimal>();
    case Type::Currency:
      d.unscaled = get<Currency>()->scaled;
      d.precision = 19;
      d.scale = 4;
      return d;
    case Type::Bool:
    case Type::Int: {
      const std::string t = std::to_string(AsInt());
      Decimal::FromText(t, d);  // at most 19 digits
      return d;
    }
    case Type::Double:
    case Type::DateTime: {
      const double x = AsDouble();
      if (std::isfinite(x) && Decimal::FromText(ShortestDouble(x), d)) return d;
      // A value too small for 38 digits after the point keeps those 38, rounded.
      if (std::isfinite(x) && std::fabs(x) < 1) {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%.38f", x);
        if (Decimal::FromText(fixed, d)) return d;
      }
      throw ConversionError("数值超出小数的范围");
    }
    case Type::Text:
      if (Decimal::FromText(*get<std::string>(), d)) return d;
      AsDouble();  // a text that is no number says so
      throw ConversionError("“" + *get<std::string>() + "”超出小数的范围");
    default: throw ConversionError(IsNull() ? "空值不能转换为小数" : "该值不能转换为小数");
  }
}

DateTime Variant::AsDateTime() const {
  switch (type()) {
    case Type::DateTime: return *get<DateTime>();
    case Type::Int:
    case Type::Double:
    case Type::Currency:
    case Type::Decimal: {
      double d = AsDouble();
      if (!(d >= -657434.0 && d < 2958466.0)) throw ConversionError("数值超出日期范围");
      return DateTime{d};
    }
    case Type::Text: {
      DateTime dt;
      if (DateTime::Parse(*get<std::string>(), dt)) return dt;
      throw ConversionError("“" + *get<std::string>() + "”不是有效的日期");
    }
    default: throw ConversionError(IsNull() ? "空值不能转换为日期" : "该值不能转换为日期");
  }
}

std::string Variant::AsText() const {
  switch (type()) {
    case Type::Null: throw ConversionError("空值不能转换为文本");
    case Type::Bool: return *get<bool>() ? "True" : "False";
    case Type::Int: return std::to_string(*get<std::int64_t>());
    case Type::Double: return ShortestDouble(*get<double>());
    case Type::Currency: return get<Currency>()->ToText();
    case Type::Decimal: return get<Decimal>()->ToText();
    case Type::DateTime: return get<DateTime>()->ToText();
    case Type::Text: return *get<std::string>();
    case Type::Bytes: {
      const Bytes& b = *get<Bytes>();
      return std::string(b.begin(), b.end());
    }
  }
  return {};
}

Bytes Variant::AsBytes() const {
  if (auto b = get<Bytes>()) return *b;
  if (auto s = get<std::string>()) return Bytes(s->begin(), s->end());
  throw ConversionError(IsNull() ? "空值不能转换为二进制数据" : "该值不能转换为二进制数据");
}

}  // namespace vt::db
