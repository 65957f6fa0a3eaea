#pragma once
// The value of one field: what the data-access layer hands to and takes from every service.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt::db {

// Days from 1899-12-30 to a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d);
// The proleptic Gregorian date z days after 1899-12-30.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d);

// A date and time as the Windows data-access layer has it: days since 1899-12-30, the fraction is the
// time of day. Dates before 1899-12-30 are negative; the fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00), which is how Access stores them.
struct DateTime {
  double serial = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;

  static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
  // Splits into calendar parts; milliseconds are rounded to the nearest.
  void ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) const;
  // "YYYY-MM-DD HH:MM:SS" (with ".mmm" when there are milliseconds).
  std::string ToText() const;
  // Reads "YYYY-MM-DD[ HH:MM[:SS[.mmm]]]", "YYYY/MM/DD …", "YYYYMMDD" and "HH:MM[:SS]"; false when not a date.
  static bool Parse(const std::string& text, DateTime& out);
};

// Money: an integer count of ten-thousandths, as the Windows currency type stores it.
struct Currency {
  std::int64_t scaled = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  // Shortest text without trailing zeros: 12.5, 3, -0.0001.
  std::string ToText() const;
  // The one checked way into money: false when the value lies outside ±922337203685477.5807.
  // A double is rounded to the nearest ten-thousandth, half to even, as the Windows currency type does.
  static bool FromDouble(double d, Currency& out);
  // Exact decimal text ("-12.3456", "+.5", "7."): no binary rounding; a fifth decimal of 5 or more rounds
  // away from zero. False when the text is not such a number or lies outside the range.
  static bool FromDecimalText(std::string_view text, Currency& out);
};

// The compilers' 128-bit integers (a GNU extension, hence the marker that keeps -Wpedantic quiet).
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// An exact decimal of up to 38 digits, as SQL Server's decimal and Jet's Decimal.
struct Decimal {
  Int128 unscaled = 0;  // the value times 10^scale (__int128)
  int precision = 18;     // 1..38
  int scale = 0;          // 0..precision
  // Every `scale` decimal: "1.123456", "-0.50", "42".
  std::string ToText() const;
  // Exact: "-12.50" is unscaled -1250, precision 4, scale 2 (an exponent shifts the point: "1.5e-3" is 0.0015).
  // False when the text is not a number or has more than 38 digits.
  static bool FromText(std::string_view text, Decimal& out);
  double ToDouble() const;
  // By value: 1.50 == 1.5.
  friend bool operator==(const Decimal&, const Decimal&);
};

using Bytes = std::vector<std::uint8_t>;

// A value that cannot be converted to the type asked for.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  enum class Type { Null, Bool, Int, Double, Currency, DateTime, Text, Bytes, Decimal };

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool b) : v_(b) {}
  Variant(int i) : v_(static_cast<std::int64_t>(i)) {}
  Variant(long i) : v_(static_cast<std::int64_t>(i)) {}
  Variant(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Variant(double d) : v_(d) {}
  Variant(Currency c) : v_(c) {}
  Variant(DateTime d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(Bytes b) : v_(std::move(b)) {}
  Variant(Decimal d) : v_(d) {}

  // Text in place of the value, reusing the room of the text held before (rows read in a loop).
  void SetText(const char* data, std::size_t size) {
    if (auto* s = std::get_if<std::string>(&v_)) {
      s->assign(data, size);
    } else {
      v_.emplace<std::string>(data, size);
    }
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::Null; }

  // Conversions in the Windows variant's manner; each raises ConversionError when the value has no such
  // reading (text "abc" as a number, a number as bytes, NULL as anything).
  bool AsBool() const;
  std::int64_t AsInt() const;  // doubles are rounded half to even, as the Windows variant does
  double AsDouble() const;
  Currency AsCurrency() const;
  Decimal AsDecimal() const;  // exact from decimal text, money and integers; a double by its shortest text
  DateTime AsDateTime() const;
  std::string AsText() const;  // numbers in shortest round-trip form, dates "YYYY-MM-DD HH:MM:SS"
  Bytes AsBytes() const;       // text gives its UTF-8 bytes

  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, Currency, DateTime, std::string, Bytes, Decimal> v_;
};

}  // namespace vt::db
