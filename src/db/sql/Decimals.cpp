#include "db/sql/Decimals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "db/Error.h"

namespace vt::db::sql {

namespace {

// An unsigned 256-bit number: the product of two 38-digit magnitudes and a power of ten fits.
struct U256 {
  UInt128 hi = 0, lo = 0;
};

bool Less(const U256& a, const U256& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool IsZero(const U256& a) { return a.hi == 0 && a.lo == 0; }

U256 Sub(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}

U256 Add(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

U256 Mul(UInt128 a, UInt128 b) {
  const UInt128 mask = ~std::uint64_t{0};
  const UInt128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
  const UInt128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const UInt128 mid = (p00 >> 64) + (p01 & mask) + (p10 & mask);
  U256 r;
  r.lo = (p00 & mask) | (mid << 64);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// a * m for a small m (a power of ten of at most 38 digits) where the product fits.
U256 Mul(const U256& a, UInt128 m) {
  U256 low = Mul(a.lo, m);
  low.hi += a.hi * m;
  return low;
}

// Bit by bit: operands are at most 256 bits and this runs once per operation.
void DivMod(const U256& n, const U256& d, U256& q, U256& r) {
  q = U256{};
  r = U256{};
  for (int bit = 255; bit >= 0; --bit) {
    r.hi = (r.hi << 1) | (r.lo >> 127);
    r.lo <<= 1;
    const UInt128 b = bit >= 128 ? (n.hi >> (bit - 128)) & 1 : (n.lo >> bit) & 1;
    r.lo |= b;
    if (!Less(r, d)) {
      r = Sub(r, d);
      if (bit >= 128)
        q.hi |= UInt128{1} << (bit - 128);
      else
        q.lo |= UInt128{1} << bit;
    }
  }
}

UInt128 Pow10(int n) {
  UInt128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

UInt128 Magnitude(Int128 v) { return v < 0 ? UInt128(0) - static_cast<UInt128>(v) : static_cast<UInt128>(v); }

// |x| * 10^n, n up to 76 in steps of at most 38 digits.
U256 Scaled(UInt128 x, int n) {
  U256 r{0, x};
  while (n > 0) {
    const int step = std::min(n, 38);
    r = Mul(r, Pow10(step));
    n -= step;
  }
  return r;
}

// n / d rounded half away from zero (round) or truncated.
U256 Quotient(const U256& n, const U256& d, bool round) {
  U256 q, r;
  DivMod(n, d, q, r);
  if (round && !Less(Add(r, r), d)) q = Add(q, U256{0, 1});
  return q;
}

// The signed result of a magnitude and a sign, checked against precision digits.
Decimal Make(const U256& magnitude, bool negative, DecimalShape shape) {
  if (magnitude.hi != 0 || magnitude.lo >= Pow10(shape.precision)) DecimalOverflow();
  Decimal d;
  d.unscaled = negative ? -static_cast<Int128>(magnitude.lo) : static_cast<Int128>(magnitude.lo);
  d.precision = shape.precision;
  d.scale = shape.scale;
  return d;
}

// |d| at `scale` decimals, rounded half away from zero.
U256 AtScale(const Decimal& d, int scale, bool round = true) {
  const UInt128 m = Magnitude(d.unscaled);
  if (scale >= d.scale) return Scaled(m, scale - d.scale);
  return Quotient(U256{0, m}, U256{0, Pow10(d.scale - scale)}, round);
}

int CompareMagnitudes(const U256& a, const U256& b) { return Less(a, b) ? -1 : Less(b, a) ? 1 : 0; }

}  // namespace

void DecimalOverflow() { throw DbError("将 numeric 转换为数据类型 numeric 时出现算术溢出错误"); }

DecimalShape ChoiceShape(DecimalShape a, DecimalShape b) {
  const int whole = std::min(38, std::max(a.precision - a.scale, b.precision - b.scale));
  const int scale = std::min(std::max(a.scale, b.scale), 38 - whole);
  return {std::max(1, whole + scale), scale};
}

DecimalShape ResultShape(char op, DecimalShape a, DecimalShape b) {
  const int p1 = a.precision, s1 = a.scale, p2 = b.precision, s2 = b.scale;
  int p = 0, s = 0;
  switch (op) {
    case '+':
    case '-': {
      s = std::max(s1, s2);
      const int whole = std::max(p1 - s1, p2 - s2);
      p = s + whole + 1;
      // Whole digits come first: the scale gives way to them.
      if (p > 38) s = std::max(0, std::min(s, 38 - whole));
      break;
    }
    case '*':
    case '/': {
      if (op == '*') {
        p = p1 + p2 + 1;
        s = s1 + s2;
      } else {
        s = std::max(6, s1 + p2 + 1);
        p = p1 - s1 + s2 + s;
      }
      if (p > 38) {
        const int whole = p - s;
        if (whole < 32)
          s = std::min(s, 38 - whole);
        else if (s > 6)
          s = 6;
      }
      break;
    }
    default:  // '%'
      s = std::max(s1, s2);
      p = std::min(p1 - s1, p2 - s2) + s;
      break;
  }
  p = std::clamp(p, 1, 38);
  return {p, std::clamp(s, 0, p)};
}

Decimal Fit(const Decimal& d, DecimalShape shape) { return Make(AtScale(d, shape.scale), d.unscaled < 0, shape); }

Decimal RoundAt(const Decimal& d, int places, Rounding how) {
  if (places >= d.scale) return d;
  Decimal r = d;
  const int drop = d.scale - places;
  // |d| < 10^38: past 38 digits every place rounds to zero (or to one unit up or down).
  const Int128 unit = drop > 38 ? 0 : static_cast<Int128>(Pow10(drop));
  Int128 q = unit == 0 ? 0 : d.unscaled / unit;
  const Int128 rest = unit == 0 ? d.unscaled : d.unscaled % unit;
  if (rest != 0) {
    const int sign = rest < 0 ? -1 : 1;
    bool away = false;
    switch (how) {
      case Rounding::TowardZero: break;
      case Rounding::Down: away = sign < 0; break;
      case Rounding::Up: away = sign > 0; break;
      case Rounding::HalfAwayFromZero:
      case Rounding::HalfToEven: {
        if (unit == 0) break;
        const Int128 twice = (rest < 0 ? -rest : rest) * 2;  // rest < 10^38: twice fits
        away = twice > unit || (twice == unit && (how == Rounding::HalfAwayFromZero || q % 2 != 0));
        break;
      }
    }
    if (away) {
      if (unit == 0) DecimalOverflow();  // one unit at a place past 38 digits
      q += sign;
    }
  }
  if (unit == 0) {
    r.unscaled = 0;
    return r;
  }
  if (__builtin_mul_overflow(q, unit, &r.unscaled)) DecimalOverflow();
  return r;
}

Decimal Arithmetic(char op, const Decimal& a, const Decimal& b, DecimalShape result) {
  const bool na = a.unscaled < 0, nb = b.unscaled < 0;
  switch (op) {
    case '+':
    case '-': {
      // Exact at the finer scale, then rounded to the result's.
      const int scale = std::max(a.scale, b.scale);
      const U256 x = AtScale(a, scale), y = AtScale(b, scale);
      const bool ny = op == '-' ? !nb : nb;
      U256 sum;
      bool negative;
      if (na == ny) {
        sum = Add(x, y);
        negative = na;
      } else if (Less(x, y)) {
        sum = Sub(y, x);
        negative = ny;
      } else {
        sum = Sub(x, y);
        negative = na;
      }
      if (scale > result.scale) sum = Quotient(sum, Scaled(1, scale - result.scale), true);
      return Make(sum, negative && !IsZero(sum), result);
    }
    case '*': {
      U256 product = Mul(Magnitude(a.unscaled), Magnitude(b.unscaled));
      const int scale = a.scale + b.scale;
      if (scale > result.scale) product = Quotient(product, Scaled(1, scale - result.scale), true);
      if (scale < result.scale) product = Mul(product, Pow10(result.scale - scale));
      return Make(product, na != nb && !IsZero(product), result);
    }
    case '/':
    case '%': {
      if (b.unscaled == 0) throw DbError("遇到以零作除数错误");
      if (op == '%') {
        // The remainder has the dividend's sign, as in integer division.
        const int scale = std::max(a.scale, b.scale);
        U256 q, r;
        DivMod(AtScale(a, scale), AtScale(b, scale), q, r);
        return Make(r, na && !IsZero(r), result);  // at max(a.scale, b.scale), the result's scale
      }
      // a / b at the result scale: a * 10^(result + b.scale - a.scale) / b, truncated.
      const int shift = result.scale + b.scale - a.scale;
      U256 n{0, Magnitude(a.unscaled)}, d{0, Magnitude(b.unscaled)};
      if (shift >= 0)
        n = Scaled(Magnitude(a.unscaled), shift);
      else
        d = Scaled(Magnitude(b.unscaled), -shift);
      const U256 q = Quotient(n, d, false);
      return Make(q, na != nb && !IsZero(q), result);
    }
    default:
      throw DbError(std::string("不支持的运算符 '") + op + "'");
  }
}

int Compare(const Decimal& a, const Decimal& b) {
  const bool na = a.unscaled < 0, nb = b.unscaled < 0;
  if (na != nb) return na ? -1 : 1;
  const int scale = std::max(a.scale, b.scale);
  const int c = CompareMagnitudes(AtScale(a, scale), AtScale(b, scale));
  return na ? -c : c;
}

int CompareDecimalTexts(std::string_view a, std::string_view b) {
  Decimal x, y;
  const bool okA = Decimal::FromText(a, x), okB = Decimal::FromText(b, y);
  if (okA && okB) return Compare(x, y);
  if (okA != okB) return okA ? -1 : 1;
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace vt::db::sql
