#pragma once
// Exact decimal arithmetic of both engines: SQL Server's rules for the precision and scale of a result,
// the operations themselves (with 256-bit intermediates, so no digit is lost before the final rounding),
// and the order of decimal texts that the VT_DECIMAL collation gives SQLite.

#include <string>
#include <string_view>

#include "db/Variant.h"

namespace vt::db::sql {

struct DecimalShape {
  int precision = 18;
  int scale = 0;
};

// The size a BCD column or value carries says which exact number it is: 0 money, kSmallMoneySize
// smallmoney (its storage bytes, as smalldatetime's size), otherwise a decimal of precision * 100 + scale.
inline constexpr int kSmallMoneySize = 4;
inline constexpr int DecimalSize(DecimalShape s) { return s.precision * 100 + s.scale; }
inline constexpr bool IsDecimalSize(int size) { return size >= 100; }
inline constexpr DecimalShape ShapeOfSize(int size) { return {size / 100, size % 100}; }

// The shape of a result of a op b ("+", "-", "*", "/", "%"), reduced to 38 digits as SQL Server does.
DecimalShape ResultShape(char op, DecimalShape a, DecimalShape b);

// The shape of a value chosen among decimals of shapes a and b (CASE, COALESCE, UNION): the larger
// scale and the larger whole part, reduced to 38 digits whole digits first.
DecimalShape ChoiceShape(DecimalShape a, DecimalShape b);

// SQL Server's message 8115, which every decimal overflow raises.
[[noreturn]] void DecimalOverflow();

// `d` at `scale` decimals, rounded half away from zero, checked against `precision` digits (DecimalOverflow).
Decimal Fit(const Decimal& d, DecimalShape shape);
// a op b at the result shape: + - * round the exact result, / truncates as SQL Server does; % is exact.
// Raises DbError on division by zero and DecimalOverflow beyond the shape.
Decimal Arithmetic(char op, const Decimal& a, const Decimal& b, DecimalShape result);

// How a decimal loses the digits past a place.
enum class Rounding {
  HalfAwayFromZero,  // SQL Server's ROUND
  HalfToEven,        // VBA's Round
  TowardZero,        // ROUND(…, …, 1), Fix
  Down,              // FLOOR, Int
  Up,                // CEILING
};
// `d` with the digits past `places` decimals (negative: left of the point) rounded away, at d's own scale;
// exact, so a decimal of 38 digits keeps them all.
Decimal RoundAt(const Decimal& d, int places, Rounding how);

// -1, 0, 1 by value.
int Compare(const Decimal& a, const Decimal& b);
// The order of two texts: decimal texts by value, before any text that is no number (those by their bytes).
int CompareDecimalTexts(std::string_view a, std::string_view b);

}  // namespace vt::db::sql
