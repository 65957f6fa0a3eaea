// The pieces the schema services build statements from.

#include <gtest/gtest.h>

#include "schema/SqlText.h"

namespace {

using namespace vt::schema;

// Pins the two kinds of helper that put outside text into a statement. Number text comes back
// trimmed but otherwise as written, or is replaced by the caller's fallback; a name comes back
// bare or in brackets.
TEST(SqlText, NumbersAreParsedStrictly) {
  struct Case {
    const char* in;
    const char* number;   // NumberOr(in, "X")
    const char* integer;  // IntegerOr(in, "X")
  } cases[] = {
      {"12", "12", "12"},
      {" -7 ", "-7", "-7"},
      {"+5", "+5", "+5"},
      {".5", ".5", "X"},
      {"5.", "5.", "X"},
      {"1.5e3", "1.5e3", "X"},
      {"2E-2", "2E-2", "X"},
      {"1e", "X", "X"},
      {"--1", "X", "X"},
      {"0x10", "X", "X"},
      {"1,5", "X", "X"},
      {"", "X", "X"},
      {"NULL", "X", "X"},
      {"1e400", "X", "X"},
      {"2147483647", "2147483647", "2147483647"},
      {"2147483648", "2147483648", "X"},
      {"1); DROP TABLE t", "X", "X"},
      {".", "X", "X"},
  };
  // Well-formed text can still fall back on range: 1e400 is too large for a double, and 2147483648
  // is one past the 32-bit maximum, so it passes as a number but not as an integer.
  for (const auto& c : cases) {
    EXPECT_EQ(NumberOr(c.in, "X"), c.number) << c.in;
    EXPECT_EQ(IntegerOr(c.in, "X"), c.integer) << c.in;
  }
}

// Brackets also go round a reserved word such as order, and a closing bracket inside a name is
// doubled, so a]b becomes [a]]b] and cannot end the name early.
TEST(SqlText, NamesAreBareOnlyWhenPlain) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"金额", "金额"},     {"Col_1", "Col_1"},
               {"_x", "_x"},         {"1st", "[1st]"},
               {"单 价", "[单 价]"}, {"计算公式(ACCESS)", "[计算公式(ACCESS)]"},
               {"order", "[order]"}, {"a]b", "[a]]b]"},
               {"", "[]"},           {"x,1)=1 OR (1", "[x,1)=1 OR (1]"}};
  for (const auto& c : cases) EXPECT_EQ(NameForSql(c.in), c.out) << c.in;
}

}  // namespace
