// Exact decimals and the declared ranges of number columns on both embedded engines: literals, CAST,
// arithmetic with SQL Server's result precision and scale, storage, sums, averages, order and the
// overflow errors each engine gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EmbeddedTestSupport.h"
#include "db/Error.h"
#include "db/engines/SqliteDb.h"
#include "db/sql/Decimals.h"

namespace vt::db::testing {
namespace {

struct Case {
  std::string sql;       // what follows SELECT
  std::string expected;  // the value as text, "NULL"; for an error a part of the message
};

// Gives NULL a visible text, so a missing value cannot be mistaken for an empty string when
// compared with the expected text.
std::string Show(const Variant& v) { return v.IsNull() ? "NULL" : v.AsText(); }

class DecimalTest : public EmbeddedTest {
 protected:
  // Runs each case as a SELECT that must give one row, and compares the first column's text
  // exactly. Trailing zeros therefore count: "3.10" is not "3.1", which is how these cases check
  // the scale too. An exception is reported with its SQL and the next case still runs, but a wrong
  // row count ends the whole list.
  void Check(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        auto rows = Rows(s, "SELECT " + c.sql);
        ASSERT_EQ(rows.size(), 1u) << c.sql;
        EXPECT_EQ(Show(rows[0][0]), c.expected) << c.sql;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.sql << ": " << e.what();
      }
    }
  }
  void CheckErrors(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        // Statements starting with INSERT or UPDATE in capitals run as they stand; anything else
        // is taken as the part after SELECT. A lowercase insert would be sent as a broken SELECT.
        if (c.sql.rfind("INSERT", 0) == 0 || c.sql.rfind("UPDATE", 0) == 0) {
          s.Execute(c.sql);
        } else {
          Rows(s, "SELECT " + c.sql);
        }
        ADD_FAILURE() << c.sql << " did not fail";
      } catch (const DbError& e) {
        // Finding the expected part anywhere in the message is enough. Only DbError is caught
        // here, so an exception of another kind leaves the helper and fails the test without
        // running the remaining cases.
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.sql << ": " << e.what();
      }
    }
  }
};

// SQL Server's Chinese message for an arithmetic overflow when converting numeric to numeric. The
// cases search for it literally, so rewording the engine's message breaks them.
const char* const kOverflow = "将 numeric 转换为数据类型 numeric 时出现算术溢出错误";

// A function that returns a value cannot use ASSERT, so a text that does not parse is recorded as
// a failure and the test carries on with whatever d then holds.
Decimal Dec(const char* text) {
  Decimal d;
  EXPECT_TRUE(Decimal::FromText(text, d)) << text;
  return d;
}

TEST(DecimalRules, ResultPrecisionAndScaleAsSqlServerDocumentsThem) {
  struct Rule {
    char op;
    sql::DecimalShape a, b, result;
  };
  // Rows with a result of 38 digits show what gives way at the limit. Adding {38,30} and {38,0}
  // needs 38 whole digits, so no room is left for decimals and the scale falls from 30 to 0.
  for (const Rule& r : std::vector<Rule>{
           {'+', {5, 2}, {3, 0}, {6, 2}},      // max(s) + max(p - s) + 1
           {'-', {10, 4}, {18, 0}, {23, 4}},
           {'*', {5, 2}, {4, 3}, {10, 5}},     // p1 + p2 + 1, s1 + s2
           {'/', {2, 1}, {1, 0}, {7, 6}},      // scale max(6, s1 + p2 + 1)
           {'/', {10, 0}, {10, 0}, {21, 11}},
           {'%', {5, 2}, {4, 3}, {4, 3}},      // min(p1 - s1, p2 - s2) + max(s1, s2)
           {'+', {38, 10}, {38, 10}, {38, 10}},  // the whole digits keep their room
           {'+', {38, 30}, {38, 0}, {38, 0}},
           {'*', {38, 10}, {38, 10}, {38, 6}},   // whole part of 32 or more: scale 6
           {'*', {30, 10}, {10, 5}, {38, 12}},   // whole part under 32: min(s, 38 - whole)
           {'*', {38, 2}, {38, 2}, {38, 4}},     // a scale under 6 stays
           {'/', {38, 10}, {38, 10}, {38, 6}},
           {'/', {18, 2}, {18, 2}, {38, 20}}}) {
    // The last division, {18,2} by {18,2}, starts with scale 2 + 18 + 1 = 21 and precision 16 + 2
    // + 21 = 39. That is one digit too many; the whole part keeps its 18 digits and the scale is
    // cut to 20.
    const sql::DecimalShape got = sql::ResultShape(r.op, r.a, r.b);
    EXPECT_EQ(got.precision, r.result.precision) << r.op << " " << r.a.precision << "," << r.a.scale;
    EXPECT_EQ(got.scale, r.result.scale) << r.op << " " << r.a.precision << "," << r.a.scale;
  }
}

TEST(DecimalRules, OperationsAreExactAndRoundOnlyAtTheEnd) {
  struct Op {
    char op;
    const char *a, *b;
    // The result shape is given by hand rather than taken from ResultShape, so a failure here
    // points to the arithmetic and not to the shape rules.
    sql::DecimalShape shape;
    const char* result;
  };
  for (const Op& o : std::vector<Op>{
           {'+', "0.1", "0.2", {2, 1}, "0.3"},
           {'-', "-99999999999999999999999999999999999998", "1", {38, 0}, "-99999999999999999999999999999999999999"},
           {'*', "1234567890123456789012345678.0123456789", "1.0000000000", {38, 6},
            "1234567890123456789012345678.012346"},
           {'*', "-0.005", "1", {4, 2}, "-0.01"},  // half away from zero
           {'/', "2.0", "3", {7, 6}, "0.666666"},  // division cuts
           {'/', "-1", "3", {7, 6}, "-0.333333"},
           {'/', "12345678901234567890.12345678", "0.00000001", {38, 6}, "1234567890123456789012345678.000000"},
           {'%', "-7.5", "2", {2, 1}, "-1.5"},
           {'%', "7.25", "-0.5", {3, 2}, "0.25"}}) {
    // The remainder takes the sign of the left operand: -7.5 % 2 is -1.5, while 7.25 % -0.5 is
    // 0.25. Comparing text also checks that the result is filled up to its scale, as in the
    // division ending in ".000000".
    EXPECT_EQ(sql::Arithmetic(o.op, Dec(o.a), Dec(o.b), o.shape).ToText(), o.result) << o.a << o.op << o.b;
  }
  // Thirty-eight nines plus one needs a 39th digit, which no shape can offer.
  EXPECT_THROW(sql::Arithmetic('+', Dec("99999999999999999999999999999999999999"), Dec("1"), {38, 0}), DbError);
  // The divisor is zero by value although it is written with decimals.
  EXPECT_THROW(sql::Arithmetic('/', Dec("1"), Dec("0.00"), {38, 6}), DbError);
  EXPECT_THROW(sql::Fit(Dec("12345.678"), {5, 2}), DbError);
  // Rounding comes before the range check: 999.994 becomes 999.99 and still fits three whole
  // digits and two decimals.
  EXPECT_EQ(sql::Fit(Dec("999.994"), {5, 2}).ToText(), "999.99");
  EXPECT_THROW(sql::Fit(Dec("999.995"), {5, 2}), DbError);  // rounds up past the precision
  // Compared as plain strings "10" would come before "2.5"; here the numeric value decides. A text
  // that is no number sorts after even the largest number, as the last of these checks shows.
  EXPECT_LT(sql::CompareDecimalTexts("2.5", "10"), 0);
  EXPECT_LT(sql::CompareDecimalTexts("-10", "-2.5"), 0);
  EXPECT_EQ(sql::CompareDecimalTexts("1.50", "1.5"), 0);
  EXPECT_LT(sql::CompareDecimalTexts("99999999999999999999999999999999999999", "abc"), 0);
}

TEST_F(DecimalTest, SqlServerLiteralsCastsAndArithmeticAreExact) {
  auto s = NewSqlServer();
  // The expected texts follow the result shapes. 10 / 4.0 gets the smallest division scale of 6
  // and reads 2.500000, a cast rounds 2.345 to 2.35, and division cuts 2.0 / 3 to 0.666666. A
  // float operand turns the result into a float, so 1.5 appears without padding.
  Check(*s, {
                {"0.1 + 0.2", "0.3"},
                {"1.10 + 2", "3.10"},
                {"CAST(1.23456789 AS decimal(18,8))", "1.23456789"},
                {"CAST(1.5 AS decimal(4,2))", "1.50"},
                {"CAST(2.345 AS decimal(4,2))", "2.35"},
                {"CAST(-2.345 AS numeric(4,2))", "-2.35"},
                {"CAST('12.5' AS decimal(6,3))", "12.500"},
                {"CAST(7 AS decimal(3,1))", "7.0"},
                {"CAST(2.5e0 AS decimal(3,1))", "2.5"},
                {"1.0 / 3", "0.333333"},
                {"2.0 / 3", "0.666666"},
                {"10 / 4.0", "2.500000"},
                {"1.5 * 2.25", "3.375"},
                {"7.5 % 2", "1.5"},
                {"-7.5 % 2", "-1.5"},
                {"-(1.50)", "-1.50"},
                {"ABS(-1.50)", "1.50"},
                {"12345678901234567890.5 * 2", "24691357802469135781.0"},
                {"99999999999999999999", "99999999999999999999"},
                {"CAST(1234567890123456789012345678.0123456789 AS decimal(38,10)) * CAST(1 AS decimal(38,10))",
                 "1234567890123456789012345678.012346"},
                {"CAST(0.1 AS decimal(38,10)) / CAST(3 AS decimal(38,10))", "0.033333"},
                {"CAST(1 AS money) + 0.5", "1.5000"},
                {"CAST(1 AS float) + 0.5", "1.5"},
                {"CASE WHEN 0.1 + 0.2 = 0.3 THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 2.5 > 10 THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN CAST(1.50 AS decimal(5,2)) = 1.5 THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 2.5 BETWEEN 2 AND 10 THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 2.50 IN (1, 2.5) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 1.5 < CAST(2 AS float) THEN 1 ELSE 0 END", "1"},
                {"ISNULL(CAST(NULL AS decimal(5,2)), 1)", "1.00"},
                {"CONVERT(varchar(20), CAST(12.5 AS decimal(6,2)))", "12.50"},
                {"CAST(CAST(-12.75 AS decimal(6,2)) AS int)", "-12"},
                {"CAST(CAST(2.5 AS decimal(6,2)) AS float)", "2.5"},
            });
  // Besides values that do not fit, the last two cases test the type declaration itself: precision
  // must lie within 1 to 38, and scale within 0 to the precision.
  CheckErrors(*s, {
                      {"CAST(12345.678 AS decimal(5,2))", kOverflow},
                      {"CAST(999.995 AS decimal(5,2))", kOverflow},
                      {"CAST('abc' AS decimal(5,2))", "从数据类型 varchar 转换为 numeric 时出错"},
                      {"1.5 / 0", "遇到以零作除数错误"},
                      {"CAST(99999999999999999999999999999999999999 AS decimal(38,0)) + 1", kOverflow},
                      {"CAST(1 AS decimal(39,2))", "超出范围 1 到 38"},
                      {"CAST(1 AS decimal(5,6))", "超出范围 0 到 5"},
                  });
}

TEST_F(DecimalTest, IntegerOverflowInDivisionAbsSumAvgAndDatediff) {
  auto s = NewSqlServer();
  // Negating the lowest int gives 2147483648, one more than int can hold, both by division and by
  // ABS. The 45290 days between the two dates make 3913056000 seconds, also beyond int.
  CheckErrors(*s, {
                      {"CAST(-2147483648 AS int) / -1", "int 时出现算术溢出错误"},
                      {"ABS(CAST(-2147483648 AS int))", "int 时出现算术溢出错误"},
                      {"DATEDIFF(second, '1900-01-01', '2024-01-01')", "datediff 函数导致溢出"},
                  });
  // The nearest cases that fit: one step above the lowest int, the same ABS in bigint, and a
  // single day in seconds.
  Check(*s, {{"CAST(-2147483647 AS int) / -1", "2147483647"},
             {"ABS(CAST(-2147483648 AS bigint))", "2147483648"},
             {"DATEDIFF(second, '2024-01-01', '2024-01-02')", "86400"}});
  // The int and bigint columns get the same values, so that any difference between their sums
  // comes from the column type alone.
  s->Execute("CREATE TABLE [n]([i] int, [g] bigint, [m] money, [d] decimal(5,2))");
  s->Execute("INSERT INTO [n] VALUES (2147483647, 2147483647, 1, 1.00)");
  s->Execute("INSERT INTO [n] VALUES (1, 1, 2, 2.00)");
  s->Execute("INSERT INTO [n] VALUES (NULL, NULL, 2, 2.50)");
  // The two values add up to 2147483648. AVG fails as well, although the average would fit,
  // because the sum behind it already exceeds int.
  CheckErrors(*s, {{"SUM([i]) FROM [n]", "int 时出现算术溢出错误"}, {"AVG([i]) FROM [n]", "int 时出现算术溢出错误"}});
  // The third row's NULLs count neither in the sum nor in the divisor, so AVG([g]) is 2147483648 /
  // 2. The money average 5 / 3 is rounded to 1.6667, while the decimal one, 5.50 / 3, is cut to
  // 1.833333.
  Check(*s, {
                {"SUM([g]) FROM [n]", "2147483648"},
                {"AVG([g]) FROM [n]", "1073741824"},      // bigint, cut toward zero
                {"AVG([i]) FROM [n] WHERE [i] = 1", "1"},  // int
                {"AVG([m]) FROM [n]", "1.6667"},           // money
                {"SUM([d]) FROM [n]", "5.50"},             // decimal(38, 2)
                {"AVG([d]) FROM [n]", "1.833333"},         // decimal(38, 6)
                {"AVG(DISTINCT [d]) FROM [n]", "1.833333"},
                {"SUM([d] * 2) FROM [n]", "11.00"},
            });
  // The filter leaves one row, because AVG([i]) over the whole table would overflow before any
  // field class could be read.
  EXPECT_EQ(Kinds(*s, "SELECT SUM([d]), AVG([m]), AVG([i]) FROM [n] WHERE [i] = 1"),
            (std::vector<std::string>{"TBCDField", "TBCDField", "TIntegerField"}));
}

TEST_F(DecimalTest, MoneyDividesExactlyAndSmallmoneyStaysInItsRange) {
  auto s = NewSqlServer();
  // Money division rounds to four decimals, where decimal division cuts: 2 / 3 gives 0.6667. The
  // quotient 131762457669353.8571 has 19 digits, more than a double can carry, so it comes out
  // right only with exact arithmetic.
  Check(*s, {
                {"CAST(1 AS money) / 3", "0.3333"},
                {"CAST(2 AS money) / 3", "0.6667"},
                {"CAST(-2 AS money) / 3", "-0.6667"},
                {"CAST(10 AS money) / CAST(4 AS money)", "2.5"},
                {"CAST(922337203685477 AS money) / 7", "131762457669353.8571"},
                {"CAST(200000 AS smallmoney) + CAST(200000 AS money)", "400000"},
                {"CAST(100000 AS smallmoney) * 2", "200000"},
            });
  // Two smallmoney operands, or one and an integer, give smallmoney, whose top is 214748.3647, so
  // 400000 fails. With a money operand the same sum passed above.
  CheckErrors(*s, {
                      {"CAST(1 AS money) / 0", "遇到以零作除数错误"},
                      {"CAST(200000 AS smallmoney) + CAST(200000 AS smallmoney)", "smallmoney 时出现算术溢出错误"},
                      {"CAST(200000 AS smallmoney) * 2", "smallmoney 时出现算术溢出错误"},
                  });
}

TEST_F(DecimalTest, SqlServerColumnsKeepTheirDeclaredPrecisionScaleAndRange) {
  auto s = NewSqlServer();
  s->Execute(
      "CREATE TABLE [t]([k] int, [a] decimal(38,10), [b] decimal(5,2), [n] numeric(18,6), [y] tinyint,"
      " [h] smallint, [i] int, [g] bigint, [sm] smallmoney)");
  // Rows 1 and 5 hold the same large number with opposite signs and later cancel out in a sum. Row
  // 6 carries limits of the integer columns and the top of smallmoney, and row 7 small values that
  // must be rounded.
  ExecuteEach(*s, std::vector<std::string>{
                      "INSERT INTO [t]([k], [a]) VALUES (1, 1234567890123456789012345678.0123456789)",
                      "INSERT INTO [t]([k], [a]) VALUES (2, -1)",
                      "INSERT INTO [t]([k], [a]) VALUES (3, 2)",
                      "INSERT INTO [t]([k], [a]) VALUES (4, '10.5')",
                      "INSERT INTO [t]([k], [a]) VALUES (5, -1234567890123456789012345678.0123456789)",
                      "INSERT INTO [t]([k], [b], [n], [y], [h], [i], [g], [sm]) VALUES (6, 123.455, 1.123456, 255, "
                      "-32768, 2147483647, -9223372036854775808, 214748.3647)",
                      "INSERT INTO [t]([k], [b], [n], [y]) VALUES (7, -1.005, 0.0000005, 0)",
                  });
  // Twenty-eight whole digits and ten decimals fill decimal(38,10) completely, so the loss of any
  // digit shows.
  const std::string big = "1234567890123456789012345678.0123456789";
  // The sum over all rows is 11.5 only if the two large numbers cancel exactly. The count above
  // 9.5 must include 10.5, which a comparison as text would place below it. Storing rounds half
  // away from zero: 123.455 becomes 123.46, -1.005 becomes -1.01 and 0.0000005 becomes 0.000001.
  Check(*s, {
                {"[a] FROM [t] WHERE [k] = 1", big},
                {"[a] FROM [t] WHERE [a] = " + big, big},
                {"count(*) FROM [t] WHERE [a] > 9.5", "2"},
                {"count(*) FROM [t] WHERE [a] < 2", "2"},
                {"SUM([a]) FROM [t] WHERE [k] IN (1, 2, 3)", "1234567890123456789012345679.0123456789"},
                {"SUM([a]) FROM [t]", "11.5000000000"},
                {"MAX([a]) FROM [t]", big},
                {"MIN([a]) FROM [t]", "-" + big},
                {"[a] + [a] FROM [t] WHERE [k] = 1", "2469135780246913578024691356.0246913578"},
                {"[b] FROM [t] WHERE [k] = 6", "123.46"},
                {"[b] FROM [t] WHERE [k] = 7", "-1.01"},
                {"[n] FROM [t] WHERE [k] = 6", "1.123456"},
                {"[n] FROM [t] WHERE [k] = 7", "0.000001"},
                {"[sm] FROM [t] WHERE [k] = 6", "214748.3647"},
                {"[b] * [n] FROM [t] WHERE [k] = 6", "138.70187776"},
            });
  std::vector<std::string> order;
  for (const auto& row : Rows(*s, "SELECT [a] FROM [t] WHERE [a] IS NOT NULL ORDER BY [a] DESC"))
    order.push_back(Show(row[0]));
  // Descending order by value puts -1 before the large negative number; each value also comes back
  // padded to the ten decimals of its column.
  EXPECT_EQ(order, (std::vector<std::string>{big, "10.5000000000", "2.0000000000", "-1.0000000000", "-" + big}));
  // An index on the column orders and finds by value as well.
  s->Execute("CREATE TABLE [u]([a] decimal(38,10) PRIMARY KEY)");
  s->Execute("INSERT INTO [u] SELECT [a] FROM [t] WHERE [a] IS NOT NULL");
  // The key must be unique by value: 2.00 collides with the stored 2.0000000000 although it is
  // written differently.
  CheckErrors(*s, {{"INSERT INTO [u] VALUES (2.00)", ""}});
  order.clear();
  for (const auto& row : Rows(*s, "SELECT [a] FROM [u] ORDER BY [a]")) order.push_back(Show(row[0]));
  EXPECT_EQ(order, (std::vector<std::string>{"-" + big, "-1.0000000000", "2.0000000000", "10.5000000000", big}));

  // Most of these values sit just outside their column's range, such as 32768 for smallint or
  // -214748.3649, one ten-thousandth below the lowest smallmoney. Multiplying 123.46 by 100 leaves
  // five whole digits where decimal(5,2) has three. Decimal columns answer with the conversion
  // overflow, the integer and smallmoney columns with an error naming the column.
  CheckErrors(*s, {
                      {"INSERT INTO [t]([b]) VALUES (12345.678)", kOverflow},
                      {"INSERT INTO [t]([b]) VALUES (999.995)", kOverflow},
                      {"UPDATE [t] SET [b] = [b] * 100 WHERE [k] = 6", kOverflow},
                      {"INSERT INTO [t]([y]) VALUES (300)", "超出列 'y'"},
                      {"INSERT INTO [t]([y]) VALUES (-1)", "超出列 'y'"},
                      {"INSERT INTO [t]([h]) VALUES (32768)", "超出列 'h'"},
                      {"INSERT INTO [t]([i]) VALUES (2147483648)", "超出列 'i'"},
                      {"INSERT INTO [t]([g]) VALUES (9223372036854775808)", "超出列 'g'"},
                      {"INSERT INTO [t]([sm]) VALUES (300000)", "超出列 'sm'"},
                      {"INSERT INTO [t]([sm]) VALUES (-214748.3649)", "超出列 'sm'"},
                      {"INSERT INTO [t]([a]) VALUES (12345678901234567890123456789)", kOverflow},
                  });
  // Values handed over by the data-access layer go in exactly as well.
  std::vector<ColumnInfo> columns(2);
  columns[0].name = "k";
  columns[1].name = "a";
  // The value arrives as a Decimal and not as an SQL literal. It is the smallest step that scale
  // 10 can express, so any rounding on the way would turn it into zero.
  s->InsertRow("t", columns, {{"k", Variant(8)}, {"a", Variant(Dec("-0.0000000001"))}});
  Check(*s, {{"[a] FROM [t] WHERE [k] = 8", "-0.0000000001"}});
  auto c = s->Open("SELECT [a], [b] FROM [t] WHERE [k] = 1");
  ASSERT_EQ(c->Columns().size(), 2u);
  // The column's size carries both precision and scale, packed by DecimalSize, so a caller can
  // learn the declared shape from the column description.
  EXPECT_EQ(c->Columns()[0].size, sql::DecimalSize({38, 10}));
  std::vector<Variant> row;
  ASSERT_TRUE(c->Next(row));
  ASSERT_EQ(row[0].type(), Variant::Type::Decimal);
  // The value must report the full 38 digits of precision, and below it must equal the number as
  // parsed directly from its text.
  EXPECT_EQ(row[0].get<Decimal>()->precision, 38);
  EXPECT_EQ(row[0], Variant(Dec(big.c_str())));
}

// A file that kept decimals as money (ten-thousandths) has those columns rebuilt as decimals once, when
// first opened: what it held reads as before, and from then on every digit is kept.
TEST_F(DecimalTest, DecimalsKeptAsMoneyAreUpgradedOnceOnOpen) {
  {
    // The session lives in its own block so that it is gone before the file is opened directly
    // below. Creating the table through the engine first fills the vt$ tables that the old layout
    // then only needs to adjust.
    auto s = NewSqlServer("old");
    s->Execute("CREATE TABLE [d]([k] int, [p] decimal(18,6), [b] decimal(3,1), [m] money)");
    s->Execute("CREATE VIEW [vd] AS SELECT [k], [p] FROM [d]");
  }
  // The path follows from the connection string used further down: a folder named after the data
  // source, and in it a file named after the catalog.
  const std::string file = (std::filesystem::path(settings_.sqlServerRoot) / "(local)" / "old.sqlite").string();
  {
    // The layout of that time: the decimal columns as money, in ten-thousandths.
    engines::SqliteDb db(file, false);
    // The integers are ten-thousandths: 11235 stands for 1.1235, -5 for -0.0005 and 1234567 for
    // 123.4567. Setting the sizes to 0 and the format to 2 makes the file look like one that has
    // not been upgraded yet.
    db.Exec(
        "DROP VIEW \"vd\"; DROP TABLE \"d\";"
        "CREATE TABLE \"d\" (\"k\" INT, \"p\" INT, \"b\" INT, \"m\" INT);"
        "INSERT INTO \"d\" VALUES (1, 11235, 1234567, 15000), (2, -5, NULL, NULL);"
        "CREATE VIEW \"vd\" AS SELECT \"s1\".\"k\" AS \"k\", \"s1\".\"p\" AS \"p\" FROM \"d\" AS \"s1\";"
        "UPDATE vt$columns SET size = 0; UPDATE vt$meta SET value = 2 WHERE key = 'format'");
  }
  const std::string cs = "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=old;Data Source=(local)";
  // Each turn ends its session, so the second one really opens the file again. If the conversion
  // ran a second time, values already rebuilt would be scaled once more and the same checks would
  // fail.
  for (int open = 0; open < 2; ++open) {
    auto s = Connect("SQLOLEDB.1", cs);
    // 1.1235 is now shown with the six decimals of its column, and 123.4567 is rounded to one
    // decimal. The money column must stay as it was, and the view must read the rebuilt column.
    Check(*s, {{"[p] FROM [d] WHERE [k] = 1", "1.123500"},
               {"[p] FROM [d] WHERE [k] = 2", "-0.000500"},
               {"[b] FROM [d] WHERE [k] = 1", "123.5"},  // past decimal(3,1), kept as it was held
               {"[m] FROM [d] WHERE [k] = 1", "1.5"},
               {"[p] FROM [vd] WHERE [k] = 1", "1.123500"}});
  }
  auto s = Connect("SQLOLEDB.1", cs);
  // Six decimals could not be held in ten-thousandths, so reading this value back shows that the
  // column really stores decimals now.
  s->Execute("UPDATE [d] SET [p] = 1.123456 WHERE [k] = 1");
  Check(*s, {{"[p] FROM [d] WHERE [k] = 1", "1.123456"}, {"MIN([p]) FROM [vd]", "-0.000500"}});
  engines::SqliteDb db(file, false);
  // The upgrade records its new format number, 3 in place of 2.
  EXPECT_EQ(db.Scalar("SELECT value FROM vt$meta WHERE key = 'format'").AsInt(), 3);
}

TEST_F(DecimalTest, JetDecimalColumnsAndRanges) {
  auto a = NewAccess();
  a->Execute("CREATE TABLE [t]([k] Long, [d] Decimal(28,10), [e] Decimal(5,2), [y] Byte, [h] Short, [c] Currency)");
  // The first value fills Decimal(28,10) completely, with 18 whole digits and 10 decimals. 1.005
  // has one decimal too many for [e] and is stored as 1.01.
  ExecuteEach(*a, std::vector<std::string>{
                      "INSERT INTO [t]([k], [d], [e], [y], [h]) VALUES (1, '123456789012345678.0123456789', 1.005, 255, -32768)",
                      "INSERT INTO [t]([k], [d], [e]) VALUES (2, 0.5, 2)",
                  });
  // Adding 0.5 to the 28-digit value must change only the first decimal. The sum of [e] and 1
  // keeps the column's two decimals and reads 3.00.
  Check(*a, {
                {"[d] FROM [t] WHERE [k] = 1", "123456789012345678.0123456789"},
                {"[e] FROM [t] WHERE [k] = 1", "1.01"},
                {"[e] + 1 FROM [t] WHERE [k] = 2", "3.00"},
                {"Sum([d]) FROM [t]", "123456789012345678.5123456789"},
                {"count(*) FROM [t] WHERE [d] > 2", "1"},
            });
  // A decimal that is too large reports an overflow, for which only that word is searched; Byte
  // and Short name the column instead. Byte has no negative values, so -1 fails just as 300 does.
  CheckErrors(*a, {
                      {"INSERT INTO [t]([e]) VALUES (12345.678)", "溢出"},
                      {"INSERT INTO [t]([y]) VALUES (300)", "超出列 'y'"},
                      {"INSERT INTO [t]([y]) VALUES (-1)", "超出列 'y'"},
                      {"INSERT INTO [t]([h]) VALUES (32768)", "超出列 'h'"},
                  });
  // Jet stops at 28 digits where the SQL Server engine accepts 38, so the same kind of declaration
  // must be refused here when the table is created, with the allowed range in the message.
  try {
    a->Execute("CREATE TABLE [x]([d] Decimal(29,2))");
    ADD_FAILURE() << "Jet took 29 digits";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("超出范围 1 到 28"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vt::db::testing
