// The rules the real engines document for comparisons, conversions and functions, each checked as a table of
// the vendor's worked examples and their edges on real embedded databases.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EmbeddedTestSupport.h"
#include "db/Error.h"

namespace vt::db::testing {
namespace {

std::string Show(const Variant& v) {
  if (v.IsNull()) return "NULL";
  if (const Bytes* b = v.get<Bytes>()) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s = "0x";
    for (std::uint8_t x : *b) {
      s += kHex[x >> 4];
      s += kHex[x & 15];
    }
    return s;
  }
  return v.AsText();
}

struct Case {
  const char* expr;
  const char* expected;  // the value as text ("NULL", binary as 0x…), or a part of the error message
};

class DocumentedRulesTest : public EmbeddedTest {
 protected:
  // Every row of a query, each value as Show writes it.
  std::vector<std::vector<std::string>> Shown(Session& s, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : Rows(s, sql)) {
      out.emplace_back();
      for (const auto& v : row) out.back().push_back(Show(v));
    }
    return out;
  }
  void Check(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        auto rows = Rows(s, std::string("SELECT ") + c.expr);
        ASSERT_EQ(rows.size(), 1u) << c.expr;
        EXPECT_EQ(Show(rows[0][0]), c.expected) << c.expr;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.expr << ": " << e.what();
      }
    }
  }
  void CheckErrors(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        Rows(s, std::string("SELECT ") + c.expr);
        ADD_FAILURE() << c.expr << " gave a value instead of failing";
      } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.expr << ": " << e.what();
      }
    }
  }
};

TEST_F(DocumentedRulesTest, SqlServerComparesTextPaddedWithBlanks) {
  auto s = NewSqlServer();
  Check(*s, {
                {"CASE WHEN 'abc' = 'abc ' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc  ' = 'ABC' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc' <> 'abc   ' THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN ' abc' = 'abc' THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'ab' < 'ab ' THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'ab ' < 'abc' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc ' BETWEEN 'abc' AND 'abc' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'x ' IN ('a', 'x') THEN 1 ELSE 0 END", "1"},
                {"CASE 'k  ' WHEN 'k' THEN 'yes' ELSE 'no' END", "yes"},
                {"CASE WHEN N'Äbc' = N'äBC' THEN 1 ELSE 0 END", "1"},
                {"NULLIF('abc', 'ABC  ')", "NULL"},
                {"NULLIF('abc', 'abd')", "abc"},
                // LEN does not count trailing blanks either.
                {"LEN('abc   ')", "3"},
                {"LEN('  abc')", "5"},
            });
  s->Execute("CREATE TABLE [t]([k] varchar(10), [n] int)");
  s->Execute("INSERT INTO [t] VALUES ('a', 1)");
  s->Execute("INSERT INTO [t] VALUES ('a  ', 2)");
  s->Execute("INSERT INTO [t] VALUES ('A', 3)");
  auto rows = Rows(*s, "SELECT count(*) FROM [t] WHERE [k] = 'a'");
  EXPECT_EQ(rows[0][0].AsInt(), 3);
  rows = Rows(*s, "SELECT count(*), sum([n]) FROM [t] GROUP BY [k]");
  ASSERT_EQ(rows.size(), 1u) << "'a', 'a  ' and 'A' are one group";
  EXPECT_EQ(rows[0][1].AsInt(), 6);
  s->Execute("INSERT INTO [t] VALUES ('B', 4)");
  EXPECT_EQ(Show(Rows(*s, "SELECT MAX([k]) FROM [t]")[0][0]), "B");
  EXPECT_EQ(Show(Rows(*s, "SELECT MIN([k] COLLATE Latin1_General_CS_AS) FROM [t] WHERE [n] > 1")[0][0]), "A");
  EXPECT_EQ(Rows(*s, "SELECT DISTINCT [k] FROM [t]").size(), 2u);  // 'a' (any of three) and 'B'
  EXPECT_EQ(Rows(*s, "SELECT count(DISTINCT [k]) FROM [t]")[0][0].AsInt(), 2);

  // Keys and unique columns compare the same way, in the column's own collation.
  s->Execute("CREATE TABLE [u]([k] nvarchar(10) PRIMARY KEY, [v] varchar(10) UNIQUE, "
             "[c] varchar(10) COLLATE Latin1_General_CS_AS UNIQUE)");
  s->Execute("INSERT INTO [u] VALUES ('a', 'x', 'q')");
  for (const char* repeated : {"('a ', 'y', 'r')", "('A', 'y', 'r')", "('b', 'x  ', 'r')", "('b', 'y', 'q ')"})
    EXPECT_THROW(s->Execute(std::string("INSERT INTO [u] VALUES ") + repeated), DbError) << repeated;
  s->Execute("INSERT INTO [u] VALUES ('b', 'y', 'Q')");  // case counts in a _CS_ collation
}

TEST_F(DocumentedRulesTest, SqlServerLikeIgnoresTheTrailingBlanksOfTheValueOnly) {
  auto s = NewSqlServer();
  Check(*s, {
                // Trailing blanks of the value matched are ignored…
                {"CASE WHEN 'abc   ' LIKE 'abc' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc ' LIKE 'ab_' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc ' LIKE '%c' THEN 1 ELSE 0 END", "1"},
                // …those of the pattern are not.
                {"CASE WHEN 'abc' LIKE 'abc ' THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'abc ' LIKE 'abc ' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc ' LIKE 'abc_' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN ' abc' LIKE 'abc' THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'ABC  ' LIKE 'a%' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'a%b ' LIKE 'a!%b' ESCAPE '!' THEN 1 ELSE 0 END", "1"},
            });
  // Jet keeps trailing blanks in = and LIKE.
  auto a = NewAccess();
  Check(*a, {
                {"IIf('abc ' LIKE 'abc', 1, 0)", "0"},
                {"IIf('abc' = 'abc ', 1, 0)", "0"},
            });
}

TEST_F(DocumentedRulesTest, SqlServerCollateDecidesCaseAndAccentSensitivity) {
  auto s = NewSqlServer();
  Check(*s, {
                {"CASE WHEN 'abc' = 'ABC' COLLATE Latin1_General_CS_AS THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'abc' COLLATE Latin1_General_CS_AS = 'abc ' THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc' = 'ABC' COLLATE Latin1_General_CI_AS THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN N'café' = N'CAFE' COLLATE Latin1_General_CI_AI THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN N'café' = N'cafe' COLLATE Latin1_General_CS_AS THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN N'café' = N'cafe' COLLATE Latin1_General_CS_AI THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN N'café' = N'CAFÉ' COLLATE Chinese_PRC_CI_AS THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc' = 'ABC' COLLATE Chinese_PRC_BIN THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'abc' = 'ABC' COLLATE Chinese_PRC_90_CI_AS THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'abc' = 'ABC' COLLATE Latin1_General_100_CS_AS_SC THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'abc' = 'ABC' COLLATE SQL_Latin1_General_CP1_CI_AS THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN 'ABC' LIKE 'a%' COLLATE Latin1_General_CS_AS THEN 1 ELSE 0 END", "0"},
                {"CASE WHEN 'ABC' LIKE 'A%' COLLATE Latin1_General_CS_AS THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN N'Émile' LIKE N'e%' COLLATE Latin1_General_CI_AI THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN N'Émile' LIKE N'e%' THEN 1 ELSE 0 END", "0"},
            });
  CheckErrors(*s, {
                      {"'a' COLLATE Klingon_CI_AS", "排序规则 'Klingon_CI_AS' 无效"},
                      {"'a' COLLATE Latin1_General_XX_AS", "无效"},
                      {"1 COLLATE Latin1_General_CS_AS", "对于 COLLATE 子句无效"},
                  });
  // A column's collation holds where the comparison names none; an explicit one wins over it.
  s->Execute("CREATE TABLE [c]([cs] varchar(10) COLLATE Latin1_General_CS_AS NOT NULL, [ci] varchar(10))");
  s->Execute("INSERT INTO [c] VALUES ('Abc', 'Abc')");
  EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [c] WHERE [cs] = 'abc'")[0][0].AsInt(), 0);
  EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [c] WHERE [cs] = 'Abc  '")[0][0].AsInt(), 1);
  EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [c] WHERE [ci] = 'abc'")[0][0].AsInt(), 1);
  EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [c] WHERE [cs] = 'abc' COLLATE Latin1_General_CI_AS")[0][0].AsInt(), 1);
  EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [c] WHERE [cs] LIKE 'a%'")[0][0].AsInt(), 0);
  EXPECT_THROW(s->Execute("CREATE TABLE [d]([n] int COLLATE Latin1_General_CS_AS)"), DbError);
}

TEST_F(DocumentedRulesTest, SqlServerDatetimeKeepsThreeHundredthsOfASecond) {
  auto s = NewSqlServer();
  // The documented examples: .999 is the next day, .995–.998 become .997, .992–.994 .993, .990–.991 .990.
  Check(*s, {
                {"CAST('1998-01-01 23:59:59.999' AS datetime)", "1998-01-02 00:00:00"},
                {"CAST('1998-01-01 23:59:59.998' AS datetime)", "1998-01-01 23:59:59.997"},
                {"CAST('1998-01-01 23:59:59.997' AS datetime)", "1998-01-01 23:59:59.997"},
                {"CAST('1998-01-01 23:59:59.996' AS datetime)", "1998-01-01 23:59:59.997"},
                {"CAST('1998-01-01 23:59:59.995' AS datetime)", "1998-01-01 23:59:59.997"},
                {"CAST('1998-01-01 23:59:59.994' AS datetime)", "1998-01-01 23:59:59.993"},
                {"CAST('1998-01-01 23:59:59.992' AS datetime)", "1998-01-01 23:59:59.993"},
                {"CAST('1998-01-01 23:59:59.991' AS datetime)", "1998-01-01 23:59:59.990"},
                {"CAST('1998-01-01 23:59:59.990' AS datetime)", "1998-01-01 23:59:59.990"},
                {"CAST('2024-06-15 10:20:30.001' AS datetime)", "2024-06-15 10:20:30"},
                {"CAST('2024-06-15 10:20:30.002' AS datetime)", "2024-06-15 10:20:30.003"},
                {"CONVERT(datetime, '2024-06-15 10:20:30.005')", "2024-06-15 10:20:30.007"},
                {"CONVERT(varchar(30), CAST('2024-06-15 10:20:30.125' AS datetime), 121)", "2024-06-15 10:20:30.127"},
                {"DATEPART(ms, CAST('2024-06-15 10:20:30.998' AS datetime))", "997"},
                // smalldatetime keeps minutes, datetime2 its fraction.
                {"CAST('2024-06-15 10:20:29.998' AS smalldatetime)", "2024-06-15 10:20:00"},
                {"CAST('2024-06-15 10:20:30.998' AS datetime2)", "2024-06-15 10:20:30.998"},
            });
  CheckErrors(*s, {{"CAST('9999-12-31 23:59:59.999' AS datetime)", "'9999-12-31 23:59:59.999'"}});
  s->Execute("CREATE TABLE [d]([at] datetime, [at2] datetime2)");
  s->Execute("INSERT INTO [d] VALUES ('2024-06-15 10:20:30.999', '2024-06-15 10:20:30.999')");
  auto rows = Rows(*s, "SELECT [at], [at2] FROM [d]");
  EXPECT_EQ(Show(rows[0][0]), "2024-06-15 10:20:31");
  EXPECT_EQ(Show(rows[0][1]), "2024-06-15 10:20:30.999");
}

TEST_F(DocumentedRulesTest, SqlServerIsNullTakesTheFirstArgumentsType) {
  auto s = NewSqlServer();
  Check(*s, {
                {"ISNULL(CAST(NULL AS varchar(3)), 'abcdef')", "abc"},
                {"ISNULL(CAST(NULL AS nvarchar(2)), N'重庆市')", "重庆"},
                {"ISNULL(CAST('x' AS varchar(3)), 'abcdef')", "x"},
                {"ISNULL(NULL, 'abcdef')", "abcdef"},
                {"ISNULL(CAST(NULL AS varchar(max)), 'abcdef')", "abcdef"},
                {"ISNULL(CAST(NULL AS int), 7)", "7"},
            });
  s->Execute("CREATE TABLE [t]([k] varchar(4))");
  s->Execute("INSERT INTO [t] VALUES (NULL)");
  EXPECT_EQ(Show(Rows(*s, "SELECT ISNULL([k], 'abcdefgh') FROM [t]")[0][0]), "abcd");
}

TEST_F(DocumentedRulesTest, SqlServerConvertStyles) {
  auto s = NewSqlServer();
  Check(*s, {
                // money: 0 two decimals, 1 thousands separators, 2 four decimals.
                {"CONVERT(varchar(30), CAST(3510.9243 AS money), 0)", "3510.92"},
                {"CONVERT(varchar(30), CAST(3510.9243 AS money), 1)", "3,510.92"},
                {"CONVERT(varchar(30), CAST(3510.9243 AS money), 2)", "3510.9243"},
                {"CONVERT(varchar(30), CAST(1234567.005 AS money), 1)", "1,234,567.01"},
                {"CONVERT(varchar(30), CAST(-1234.5 AS money), 1)", "-1,234.50"},
                {"CONVERT(varchar(30), CAST(0.004 AS money), 0)", "0.00"},
                {"CONVERT(varchar(30), $12.5, 2)", "12.5000"},
                // binary: 0 the bytes as characters, 1 hex with 0x, 2 hex without; and back.
                {"CONVERT(varchar(10), 0x4E616D65, 0)", "Name"},
                {"CONVERT(varchar(10), 0x4E616D65, 1)", "0x4E616D65"},
                {"CONVERT(varchar(10), 0x4E616D65, 2)", "4E616D65"},
                {"CONVERT(varchar(6), 0x4E616D65, 1)", "0x4E61"},
                {"CONVERT(varbinary(4), 'Name', 0)", "0x4E616D65"},
                {"CONVERT(varbinary(4), '0x4E616D65', 1)", "0x4E616D65"},
                {"CONVERT(varbinary(4), '4E616D65', 2)", "0x4E616D65"},
                {"CONVERT(varbinary(4), '4e616d65', 2)", "0x4E616D65"},
                {"CONVERT(varbinary(10), N'Na', 0)", "0x4E006100"},
                {"CONVERT(nvarchar(10), 0x4E006100, 0)", "Na"},
                {"CONVERT(varbinary(10), '中', 0)", "0xD6D0"},
                {"CONVERT(varchar(10), 0xD6D0, 0)", "中"},
                // binary(n) pads with zero bytes: texts on the right, numbers on the left.
                {"CAST('ab' AS binary(4))", "0x61620000"},
                {"CAST(0x0102 AS binary(4))", "0x01020000"},
                {"CAST(0x01020304 AS binary(2))", "0x0102"},
                {"CAST(1 AS binary(4))", "0x00000001"},
                {"CAST(258 AS binary(2))", "0x0102"},
                {"CAST(65539 AS binary(2))", "0x0003"},
                {"CAST(1 AS varbinary(8))", "0x00000001"},
                {"CAST('ab' AS varbinary(4))", "0x6162"},
                {"CAST(0x01 AS binary)", "0x010000000000000000000000000000000000000000000000000000000000"},
                // style 22, and a NULL style gives NULL.
                {"CONVERT(varchar(30), CAST('2024-01-02 15:04:05' AS datetime), 22)", "01/02/24  3:04:05 PM"},
                {"CONVERT(varchar(30), CAST('2024-01-02 00:04:05' AS datetime), 22)", "01/02/24 12:04:05 AM"},
                {"CONVERT(varchar(30), CAST('2024-01-02' AS datetime), NULL)", "NULL"},
                {"CONVERT(varchar(30), 12, NULL)", "NULL"},
            });
  CheckErrors(*s, {
                      {"CONVERT(varbinary(4), '4E616D6', 2)", "varbinary"},
                      {"CONVERT(varbinary(4), '4E616D65', 1)", "varbinary"},
                      {"CONVERT(varbinary(4), '0x4E61XY', 1)", "varbinary"},
                      {"CONVERT(varchar(30), CAST(1 AS money), 3)", "样式"},
                      {"CONVERT(varchar(30), CAST('2024-01-02' AS datetime), 122)", "样式"},
                  });
}

TEST_F(DocumentedRulesTest, SqlServerBinaryColumnsHoldTheirLength) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [b]([f] binary(4), [v] varbinary(4))");
  s->Execute("INSERT INTO [b] VALUES (0x0102, 0x0102)");
  auto rows = Rows(*s, "SELECT [f], [v], DATALENGTH([f]), DATALENGTH([v]) FROM [b]");
  EXPECT_EQ(Show(rows[0][0]), "0x01020000");
  EXPECT_EQ(Show(rows[0][1]), "0x0102");
  EXPECT_EQ(Show(rows[0][2]), "4");
  EXPECT_EQ(Show(rows[0][3]), "2");
  EXPECT_THROW(s->Execute("INSERT INTO [b] VALUES (0x0102030405, NULL)"), DbError);
}

// A number with a fraction stored in an integer column loses the fraction, as CAST does; Jet rounds.
TEST_F(DocumentedRulesTest, IntegerColumnsTruncateOnSqlServerAndRoundOnAccess) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [i]([n] int, [s] smallint, [b] bigint, [t] tinyint)");
  s->Execute("INSERT INTO [i] VALUES (2.7, -2.7, 2.5, 0.5)");
  s->Execute("INSERT INTO [i] VALUES (2.7e0, CAST(-7.99 AS money), CAST(9.99 AS decimal(5,2)), -0.5)");
  s->Execute("INSERT INTO [i] ([n]) VALUES (2147483647.9)");
  EXPECT_THROW(s->Execute("INSERT INTO [i] ([n]) VALUES (2147483648.1)"), DbError);
  s->Execute("UPDATE [i] SET [s] = 3.99 WHERE [n] = 2147483647");
  EXPECT_EQ(Shown(*s, "SELECT [n], [s], [b], [t] FROM [i] ORDER BY [n]"),
            (std::vector<std::vector<std::string>>{
                {"2", "-2", "2", "0"}, {"2", "-7", "9", "0"}, {"2147483647", "3", "NULL", "NULL"}}));

  auto a = NewAccess();
  a->Execute("CREATE TABLE [i]([n] Long, [s] Short)");
  a->Execute("INSERT INTO [i] VALUES (2.7, 2.5)");
  auto rows = Rows(*a, "SELECT [n], [s] FROM [i]");
  EXPECT_EQ(Show(rows[0][0]), "3");
  EXPECT_EQ(Show(rows[0][1]), "2");
}

// ROUND keeps its decimal argument's type and rounds in its digits (half away from zero, or cut off with a
// third argument), so a decimal(38, s) keeps all 38; a result the type cannot hold overflows. FLOOR and
// CEILING give a decimal(p, 0). Jet's Round, Int and Fix of a Decimal field round the same digits (Round
// half to even, as VBA).
TEST_F(DocumentedRulesTest, RoundFloorAndCeilingOfDecimalsKeepEveryDigit) {
  auto s = NewSqlServer();
  Check(*s, {{"ROUND(-2.45, 1)", "-2.50"},
             {"ROUND(-2.45, 1, 1)", "-2.40"},
             {"ROUND(CAST(748.58 AS decimal(6,2)), -3)", "1000.00"},
             {"ROUND(CAST(12345678901234567.125 AS decimal(38,3)), 2)", "12345678901234567.130"},
             {"ROUND(CAST(12345678901234567.125 AS decimal(38,3)), 0, 1)", "12345678901234567.000"},
             {"ROUND(1.5, NULL)", "NULL"},
             {"ROUND(2.55, 1) + 1", "3.60"},
             {"FLOOR(-123.45)", "-124"},
             {"CEILING(-123.45)", "-123"},
             {"FLOOR(CAST(12345678901234567.5 AS decimal(38,1)))", "12345678901234567"},
             {"CEILING(CAST(12345678901234567.25 AS decimal(38,2)))", "12345678901234568"}});
  CheckErrors(*s, {{"ROUND(748.58, -3)", "溢出"}, {"ROUND(9.5, 0)", "溢出"}});

  auto a = NewAccess();
  a->Execute("CREATE TABLE [d]([x] Decimal(28, 4))");
  for (const char* v : {"2.5", "3.5", "-2.5", "2.345", "123456789012345678901234.5678"})
    a->Execute(std::string("INSERT INTO [d] VALUES (") + v + ")");
  EXPECT_EQ(Shown(*a, "SELECT Round([x]), Round([x], 2), Int([x]), Fix([x]) FROM [d]"),
            (std::vector<std::vector<std::string>>{
                {"2.0000", "2.5000", "2", "2"},
                {"4.0000", "3.5000", "3", "3"},
                {"-2.0000", "-2.5000", "-3", "-2"},
                {"2.0000", "2.3400", "2", "2"},
                {"123456789012345678901235.0000", "123456789012345678901234.5700", "123456789012345678901234",
                 "123456789012345678901234"}}));
}

// A negative number written with a fraction goes into money and decimal columns with its sign, in both
// dialects (Jet reads -7.5 as a double, as T-SQL does -7.5E0), and compares with them the same way.
TEST_F(DocumentedRulesTest, NegativeNumbersKeepTheirSignInMoneyAndDecimalColumns) {
  for (bool access : {false, true}) {
    SCOPED_TRACE(access ? "Access" : "SQL Server");
    auto s = access ? NewAccess() : NewSqlServer();
    s->Execute(access ? "CREATE TABLE [n]([c] Currency, [d] Decimal(10, 2))"
                      : "CREATE TABLE [n]([c] money, [d] decimal(10, 2))");
    const std::string minus = access ? "-7.5" : "-7.5E0";
    s->Execute("INSERT INTO [n] VALUES (" + minus + ", " + minus + ")");
    s->Execute("INSERT INTO [n] VALUES (- " + minus + ", - -2.25)");
    EXPECT_EQ(Shown(*s, "SELECT [c], [d] FROM [n] WHERE [c] = " + minus + " OR [d] = 2.25"),
              (std::vector<std::vector<std::string>>{{"-7.5", "-7.50"}, {"7.5", "2.25"}}));
  }
}

// SQL Server 2000's ASCII (the first byte in the code page: a Chinese character's lead byte), UNICODE (the
// first UTF-16 code), LOG10, SQUARE, ASIN, ACOS, ATN2 and COT; outside their domain an invalid floating point
// operation.
TEST_F(DocumentedRulesTest, SqlServerCodeAndMathFunctions) {
  auto s = NewSqlServer();
  Check(*s, {{"ASCII('A')", "65"},
             {"ASCII('中')", "214"},
             {"ASCII(65)", "54"},
             {"ASCII('')", "NULL"},
             {"UNICODE(N'中')", "20013"},
             {"UNICODE(N'😀')", "55357"},
             {"UNICODE(NULL)", "NULL"},
             {"LOG10(1000)", "3"},
             {"SQUARE(-3)", "9"},
             {"ASIN(1)", "1.5707963267948966"},
             {"ACOS(1)", "0"},
             {"ATN2(1, 1)", "0.7853981633974483"},
             {"ROUND(COT(PI() / 4), 12)", "1"}});
  CheckErrors(*s, {{"ASIN(1.5)", "无效的浮点操作"}, {"LOG10(0)", "无效的浮点操作"}, {"COT(0)", "无效的浮点操作"}});
}

// A subquery used as a value gives its one row's value, NULL without rows, and refuses a second row (SQL
// Server's error 512, Jet's "at most one record"), whatever its type.
TEST_F(DocumentedRulesTest, ASubqueryUsedAsAValueReturnsAtMostOneRow) {
  for (bool access : {false, true}) {
    SCOPED_TRACE(access ? "Access" : "SQL Server");
    auto s = access ? NewAccess() : NewSqlServer();
    s->Execute(access ? "CREATE TABLE [q]([n] Long, [m] Currency)" : "CREATE TABLE [q]([n] int, [m] money)");
    s->Execute("INSERT INTO [q] VALUES (1, 2.5)");
    s->Execute("INSERT INTO [q] VALUES (2, 4)");
    Check(*s, {{"(SELECT [m] FROM [q] WHERE [n] = 1)", "2.5"},
               {"(SELECT [m] FROM [q] WHERE [n] = 9)", "NULL"},
               {"(SELECT Max([m]) FROM [q]) + 1", "5"}});
    EXPECT_EQ(Rows(*s, "SELECT [n] FROM [q] WHERE [m] = (SELECT [m] FROM [q] AS [r] WHERE [r].[n] = [q].[n])").size(),
              2u);
    CheckErrors(*s, {{"(SELECT [n] FROM [q])", access ? "最多只能返回一条记录" : "子查询返回的值不止一个"}});
  }
}

// Jet's TOP does not choose between equal values: an ordered query also returns the rows tied with the
// last one (so do T-SQL's TOP … WITH TIES, which needs an ORDER BY, and TOP … PERCENT WITH TIES). Without
// an order, or T-SQL's TOP without WITH TIES, n rows.
TEST_F(DocumentedRulesTest, TopKeepsTheRowsTiedWithTheLastOneInAccessAndWithTies) {
  struct Query {
    const char* sql;
    std::vector<std::string> ids;
  };
  auto check = [&](Session& s, const std::vector<Query>& queries) {
    s.Execute("CREATE TABLE [g]([id] int, [n] int, [s] Varchar(10))");
    for (const char* row : {"1, 10, 'a'", "2, 20, 'B'", "3, 20, 'b'", "4, 30, 'c'", "5, 20, 'b'"})
      s.Execute(std::string("INSERT INTO [g] VALUES (") + row + ")");
    for (const auto& q : queries) {
      std::vector<std::string> ids;
      for (const auto& row : Rows(s, q.sql)) ids.push_back(Show(row[0]));
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, q.ids) << q.sql;
    }
  };
  auto a = NewAccess();
  check(*a, {{"SELECT TOP 2 [id] FROM [g] ORDER BY [n]", {"1", "2", "3", "5"}},
             {"SELECT TOP 1 [id] FROM [g] ORDER BY [n] DESC, [id]", {"4"}},
             {"SELECT TOP 2 [id] FROM [g] ORDER BY [s]", {"1", "2", "3", "5"}},  // 'B' and 'b' tie
             {"SELECT TOP 40 PERCENT [id] FROM [g] ORDER BY [n]", {"1", "2", "3", "5"}},
             {"SELECT DISTINCT TOP 2 [n] FROM [g] ORDER BY [n]", {"10", "20"}},
             {"SELECT TOP 2 [n] FROM [g] GROUP BY [n] ORDER BY Count(*) DESC", {"10", "20", "30"}}});
  EXPECT_EQ(Rows(*a, "SELECT TOP 2 [id] FROM [g]").size(), 2u);

  auto s = NewSqlServer();
  check(*s, {{"SELECT TOP 2 WITH TIES [id] FROM [g] ORDER BY [n]", {"1", "2", "3", "5"}},
             {"SELECT TOP (40) PERCENT WITH TIES [id] FROM [g] ORDER BY [n]", {"1", "2", "3", "5"}},
             {"SELECT TOP 1 WITH TIES [id], [n] FROM [g] ORDER BY 2 DESC", {"4"}},
             {"SELECT TOP 2 WITH TIES [id] FROM [g] ORDER BY [s]", {"1", "2", "3", "5"}},
             {"SELECT DISTINCT TOP 2 WITH TIES [s] FROM [g] ORDER BY [s]", {"B", "a"}}});
  EXPECT_EQ(Rows(*s, "SELECT TOP 2 [id] FROM [g] ORDER BY [n]").size(), 2u);
  CheckErrors(*s, {{"TOP 2 WITH TIES [id] FROM [g]", "ORDER BY"}});
}

// CASE and COALESCE have the type of highest precedence among their results; decimals of different
// shapes meet at the larger scale and the larger whole part.
TEST_F(DocumentedRulesTest, SqlServerCaseResultHasTheWidestBranchType) {
  auto s = NewSqlServer();
  Check(*s, {
                {"CASE WHEN 1=0 THEN 1 ELSE 2.5 END", "2.5"},
                {"CASE WHEN 1=0 THEN 1.5 ELSE 2 END", "2.0"},
                {"CASE WHEN 1=1 THEN 1.5 ELSE 2.25 END", "1.50"},
                {"CASE WHEN 1=0 THEN CAST(1.5 AS decimal(5,1)) ELSE CAST(2.25 AS decimal(5,2)) END", "2.25"},
                {"CASE WHEN 1=0 THEN $1 ELSE 2.5 END", "2.5000"},
                {"CASE WHEN 1=1 THEN 7 ELSE 2.5e0 END", "7"},
                {"CASE 2 WHEN 1 THEN 10 WHEN 2 THEN 20.75 END", "20.75"},
                {"CASE WHEN 1=1 THEN NULL ELSE 2.5 END", "NULL"},
                {"COALESCE(NULL, CAST(1.5 AS decimal(3,1)), 2.125)", "1.500"},
                {"ISNULL(CAST(NULL AS decimal(3,1)), 2.25)", "2.3"},
            });
  auto a = NewAccess();
  Check(*a, {
                {"IIf(1=0, 1, 2.5)", "2.5"},
                {"Switch(1=0, 1, 1=1, 2.5)", "2.5"},
            });
}

// A decimal compared with the values of a subquery compares by value whatever their numeric type.
TEST_F(DocumentedRulesTest, SqlServerDecimalInASubqueryOfOtherNumbers) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [tm]([m] money, [n] int, [f] float)");
  s->Execute("INSERT INTO [tm] VALUES (2.5, 2, 0.5)");
  Check(*s, {
                {"CASE WHEN CAST(2.5 AS decimal(3,1)) IN (SELECT [m] FROM [tm]) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN CAST(2.50 AS decimal(4,2)) IN (SELECT CAST(2.5 AS money)) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN CAST(2 AS decimal(3,1)) IN (SELECT [n] FROM [tm]) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN CAST(0.5 AS decimal(3,1)) IN (SELECT [f] FROM [tm]) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN CAST(3 AS decimal(3,1)) NOT IN (SELECT [n] FROM [tm]) THEN 1 ELSE 0 END", "1"},
                {"CASE WHEN $2.5 IN (SELECT CAST(2.5 AS decimal(3,1))) THEN 1 ELSE 0 END", "1"},
            });
}

TEST_F(DocumentedRulesTest, SqlServerReverseAndQuoteName) {
  auto s = NewSqlServer();
  Check(*s, {
                {"REVERSE('abc')", "cba"},
                {"REVERSE(N'中文a')", "a文中"},
                {"REVERSE(NULL)", "NULL"},
                {"QUOTENAME('a]b')", "[a]]b]"},
                {"QUOTENAME('ab', '\"')", "\"ab\""},
                {"QUOTENAME('a''b', '''')", "'a''b'"},
                {"QUOTENAME('ab', ')')", "(ab)"},
                {"QUOTENAME('ab', 'x')", "NULL"},
                {"QUOTENAME(REPLICATE('a', 129))", "NULL"},
                {"LEN(QUOTENAME(REPLICATE('a', 128)))", "130"},
            });
}

TEST_F(DocumentedRulesTest, SqlServerArithmeticEdges) {
  auto s = NewSqlServer();
  Check(*s, {
                // % keeps a fraction; the remainder has the dividend's sign.
                {"7.5 % 2", "1.5"},
                {"-7.5 % 2", "-1.5"},
                {"7 % 2.5", "2.0"},
                {"38 % 5", "3"},
                {"-38 % 5", "-3"},
                {"$10.5 % 3", "1.5"},
                // ROUND: the documented table; a result with more whole digits than the number overflows.
                {"ROUND(123.9994, 3)", "123.9990"},
                {"ROUND(123.9995, 3)", "124.0000"},
                {"ROUND(123.4545, 2)", "123.4500"},
                {"ROUND(123.45, -2)", "100.00"},
                {"ROUND(748.58, -1)", "750.00"},
                {"ROUND(748.58, -2)", "700.00"},
                {"ROUND(748.58, -4)", "0.00"},
                {"ROUND(150.75, 0)", "151.00"},
                {"ROUND(150.75, 0, 1)", "150.00"},
                {"ROUND(-748.58, -2)", "-700.00"},
                // REPLICATE: a varchar result stops at 8000 bytes, an nvarchar at 4000 characters.
                {"LEN(REPLICATE('ab', 5000))", "8000"},
                {"LEN(REPLICATE('中', 5000))", "4000"},
                {"LEN(REPLICATE(N'ab', 5000))", "4000"},
                {"LEN(REPLICATE(CAST('ab' AS varchar(max)), 5000))", "10000"},
                {"REPLICATE('ab', 3)", "ababab"},
                {"REPLICATE('ab', 0)", ""},
                {"REPLICATE('ab', -1)", "NULL"},
                // POWER has its base's type: float, int (tinyint and smallint too), bigint, money, decimal(38, s).
                {"POWER(CAST(2.0 AS float), -100.0)", "7.888609052210118e-31"},
                {"POWER(2, -100.0)", "0"},
                {"POWER(2.0, -100.0)", "0.0"},
                {"POWER(2.00, -100.0)", "0.00"},
                {"POWER(CAST(2.0 AS decimal(5,2)), 3)", "8.00"},
                {"POWER(2.0, 0.5)", "1.4"},
                {"POWER(CAST(2 AS tinyint), 10)", "1024"},
                {"POWER(-2, 31)", "-2147483648"},
                {"POWER(CAST(2 AS bigint), 62)", "4611686018427387904"},
            });
  CheckErrors(*s, {
                      {"POWER(2, 31)", "算术溢出"},
                      {"POWER(CAST(2 AS bigint), 63)", "算术溢出"},
                      {"ROUND(748.58, -3)", "算术溢出"},
                      {"ROUND(999.5, 0)", "算术溢出"},
                      {"7.5 % 0", "以零作除数"},
                  });
}

TEST_F(DocumentedRulesTest, SqlServerMoneyLiterals) {
  auto s = NewSqlServer();
  Check(*s, {
                {"$12.5", "12.5"},
                {"-$12.5", "-12.5"},
                {"$.5 + $1", "1.5"},
                {"$922337203685477.5807", "922337203685477.5807"},
                {"$0.00005 + $0", "0.0001"},
                {"CONVERT(varchar(30), $1234.5, 1)", "1,234.50"},
            });
  s->Execute("CREATE TABLE [m]([v] money)");
  s->Execute("INSERT INTO [m] VALUES ($542023.14)");
  EXPECT_EQ(Show(Rows(*s, "SELECT [v] FROM [m] WHERE [v] = $542023.14")[0][0]), "542023.14");
  EXPECT_THROW(Rows(*s, "SELECT $922337203685478"), DbError);
}

TEST_F(DocumentedRulesTest, SqlServerDateNameAndIsoWeek) {
  auto s = NewSqlServer();
  const std::string d = "'2007-10-30 12:15:32.1234567 +05:10'";
  Check(*s, {
                {("DATENAME(year, " + d + ")").c_str(), "2007"},
                {("DATENAME(quarter, " + d + ")").c_str(), "4"},
                {("DATENAME(month, " + d + ")").c_str(), "October"},
                {("DATENAME(dayofyear, " + d + ")").c_str(), "303"},
                {("DATENAME(day, " + d + ")").c_str(), "30"},
                {("DATENAME(week, " + d + ")").c_str(), "44"},
                {("DATENAME(weekday, " + d + ")").c_str(), "Tuesday"},
                {("DATENAME(hour, " + d + ")").c_str(), "12"},
                {("DATENAME(minute, " + d + ")").c_str(), "15"},
                {("DATENAME(second, " + d + ")").c_str(), "32"},
                {("DATENAME(millisecond, " + d + ")").c_str(), "123"},
                {("DATENAME(iso_week, " + d + ")").c_str(), "44"},
                {"DATENAME(mm, '2024-02-29') + '-' + DATENAME(dw, '2024-02-29')", "February-Thursday"},
                {"DATENAME(month, NULL)", "NULL"},
                // ISO weeks start on Monday; week 1 holds the year's first Thursday.
                {"DATEPART(iso_week, '2005-01-01')", "53"},
                {"DATEPART(isowk, '2008-12-29')", "1"},
                {"DATEPART(isoww, '2010-01-03')", "53"},
                {"DATEPART(iso_week, '2010-01-04')", "1"},
                {"DATEPART(iso_week, '2024-01-01')", "1"},
                {"DATEPART(iso_week, '2024-12-29')", "52"},
                {"DATEPART(iso_week, '2024-12-30')", "1"},
                {"DATEPART(iso_week, '2021-01-03')", "53"},
                {"DATEPART(week, '2021-01-03')", "2"},
            });
  CheckErrors(*s, {
                      {"DATEADD(iso_week, 1, '2024-01-01')", "iso_week"},
                      {"DATEDIFF(isowk, '2024-01-01', '2024-02-01')", "isowk"},
                      {"DATENAME(fortnight, '2024-01-01')", "fortnight"},
                  });
}

TEST_F(DocumentedRulesTest, SqlServerIsoDatesWithATimeZoneOffsetKeepTheLocalTime) {
  auto s = NewSqlServer();
  Check(*s, {
                {"CAST('2024-01-02T03:04:05+08:00' AS datetime)", "2024-01-02 03:04:05"},
                {"CAST('2024-01-02T03:04:05-05:30' AS datetime)", "2024-01-02 03:04:05"},
                {"CAST('2024-01-02T03:04:05.123+14:00' AS datetime)", "2024-01-02 03:04:05.123"},
                {"CAST('2024-01-02T03:04:05Z' AS datetime)", "2024-01-02 03:04:05"},
                {"CAST('2024-01-02 03:04:05 +08:00' AS datetime)", "2024-01-02 03:04:05"},
                {"CONVERT(datetime, '2024-01-02T23:59:59.999+08:00')", "2024-01-03 00:00:00"},
            });
  CheckErrors(*s, {
                      {"CAST('2024-01-02T03:04:05+8:00' AS datetime)", "2024-01-02T03:04:05+8:00"},
                      {"CAST('2024-01-02T03:04:05+15:00' AS datetime)", "2024-01-02T03:04:05+15:00"},
                      {"CAST('2024-01-02T03:04:05+08:60' AS datetime)", "2024-01-02T03:04:05+08:60"},
                      {"CAST('03:04:05+08:00' AS datetime)", "03:04:05+08:00"},
                  });
}

TEST_F(DocumentedRulesTest, SqlServerStuffPatIndexAndDataLength) {
  auto s = NewSqlServer();
  Check(*s, {
                {"STUFF('abcdef', 2, 3, 'ijklmn')", "aijklmnef"},
                {"STUFF('abcdef', 1, 0, 'x')", "xabcdef"},
                {"STUFF('abcdef', 6, 1, 'x')", "abcdex"},
                {"STUFF('abcdef', 2, 10, 'x')", "ax"},
                {"STUFF('abcdef', 2, 3, NULL)", "aef"},
                {"STUFF('abcdef', 0, 1, 'x')", "NULL"},
                {"STUFF('abcdef', 7, 1, 'x')", "NULL"},
                {"STUFF('abcdef', 2, -1, 'x')", "NULL"},
                {"STUFF(NULL, 1, 1, 'x')", "NULL"},
                {"STUFF(N'重庆市', 2, 1, N'-')", "重-市"},
                {"PATINDEX('%ter%', 'interesting data')", "3"},
                {"PATINDEX('%en_ure%', 'Please ensure the door is locked!')", "8"},
                {"PATINDEX('%[^ 0-9A-Za-z]%', 'Please ensure the door is locked!')", "33"},
                {"PATINDEX('%ENSURE%', 'Please ensure the door')", "8"},
                {"PATINDEX('abc%', 'abcdef')", "1"},
                {"PATINDEX('abc', 'abcdef')", "0"},
                {"PATINDEX('%def', 'abcdef  ')", "4"},
                {"PATINDEX('%x%', 'abcdef')", "0"},
                {"PATINDEX('%庆%', N'重庆市')", "2"},
                {"PATINDEX(NULL, 'abc')", "NULL"},
                {"PATINDEX('%', 'abc')", "1"},
                {"PATINDEX('', 'abc')", "0"},
                {"PATINDEX('%a%b', REPLICATE(CAST('a' AS varchar(max)), 200000) + 'b')", "1"},
                {"PATINDEX('%b', REPLICATE(CAST('a' AS varchar(max)), 200000) + 'b')", "200001"},
                {"DATALENGTH('abc')", "3"},
                {"DATALENGTH('abc  ')", "5"},
                {"DATALENGTH(N'abc')", "6"},
                {"DATALENGTH('中文')", "4"},
                {"DATALENGTH(N'中文')", "4"},
                {"DATALENGTH('')", "0"},
                {"DATALENGTH(1)", "4"},
                {"DATALENGTH(CAST(1 AS bigint))", "8"},
                {"DATALENGTH(CAST(1 AS smallint))", "2"},
                {"DATALENGTH(CAST(1 AS bit))", "1"},
                {"DATALENGTH(1.5E0)", "8"},
                {"DATALENGTH($1)", "8"},
                {"DATALENGTH(GETDATE())", "8"},
                {"DATALENGTH(0x010203)", "3"},
                {"DATALENGTH(NULL)", "NULL"},
            });
  s->Execute("CREATE TABLE [t]([v] varchar(10), [n] nvarchar(10), [x] ntext, [s] smalldatetime)");
  s->Execute("INSERT INTO [t] VALUES ('ab中', N'ab中', N'ab', '2024-01-01')");
  auto rows = Rows(*s, "SELECT DATALENGTH([v]), DATALENGTH([n]), DATALENGTH([x]), DATALENGTH([s]) FROM [t]");
  EXPECT_EQ(Show(rows[0][0]), "4");
  EXPECT_EQ(Show(rows[0][1]), "6");
  EXPECT_EQ(Show(rows[0][2]), "4");
  EXPECT_EQ(Show(rows[0][3]), "4");
}

TEST_F(DocumentedRulesTest, AccessFormatNamedFormats) {
  auto s = NewAccess();
  // The platform's locale is Chinese (PRC): ¥, yyyy-mm-dd, yyyy年m月d日, Chinese month and day names.
  Check(*s, {
                {"Format(0.5, 'Percent')", "50.00%"},
                {"Format(5, 'Percent')", "500.00%"},
                {"Format(1234.5, 'Standard')", "1,234.50"},
                {"Format(-1234.567, 'Standard')", "-1,234.57"},
                {"Format(1234.5, 'Fixed')", "1234.50"},
                {"Format(0.125, 'Fixed')", "0.13"},
                {"Format(1234.5, 'General Number')", "1234.5"},
                {"Format(1234.5, 'Currency')", "¥1,234.50"},
                {"Format(-1234.5, 'Currency')", "¥-1,234.50"},
                {"Format(1234.5, 'Scientific')", "1.23E+03"},
                {"Format(0.000123, 'Scientific')", "1.23E-04"},
                {"Format(0, 'Yes/No')", "No"},
                {"Format(True, 'Yes/No')", "Yes"},
                {"Format(-1, 'True/False')", "True"},
                {"Format(0, 'True/False')", "False"},
                {"Format(5, 'On/Off')", "On"},
                {"Format('12.5', 'Fixed')", "12.50"},
                {"Format(#2024-06-05 17:04:23#, 'General Date')", "2024-06-05 17:04:23"},
                {"Format(#2024-06-05#, 'General Date')", "2024-06-05"},
                {"Format(#2024-06-05#, 'Long Date')", "2024年6月5日"},
                {"Format(#2024-06-05#, 'Medium Date')", "24-06-05"},
                {"Format(#2024-06-05#, 'Short Date')", "2024-06-05"},
                {"Format(#2024-06-05 17:04:23#, 'Long Time')", "17:04:23"},
                {"Format(#2024-06-05 17:04:23#, 'Medium Time')", "05:04 下午"},
                {"Format(#2024-06-05 09:04:23#, 'Medium Time')", "09:04 上午"},
                {"Format(#2024-06-05 17:04:23#, 'Short Time')", "17:04"},
                {"Format('2024-06-05', 'Long Date')", "2024年6月5日"},
                {"Format(45448, 'Short Date')", "2024-06-05"},
            });
}

TEST_F(DocumentedRulesTest, AccessFormatNumberPictures) {
  auto s = NewAccess();
  Check(*s, {
                // The documented examples.
                {"Format(23)", "23"},
                {"Format(5459.4, '##,##0.00')", "5,459.40"},
                {"Format(334.9, '###0.00')", "334.90"},
                {"Format(5, '0.00%')", "500.00%"},
                // Digits, the point and rounding half away from zero.
                {"Format(2.5, '0')", "3"},
                {"Format(-2.5, '0')", "-3"},
                {"Format(3, '000')", "003"},
                {"Format(0.5, '#.##')", ".5"},
                {"Format(1, '0.##')", "1."},
                {"Format(12.5, '.00')", "12.50"},
                {"Format(1.005, '0.00')", "1.01"},
                {"Format(123456789, '000-00-0000')", "123-45-6789"},
                {"Format(12345, '0')", "12345"},
                {"Format(12345, '#,#')", "12,345"},
                {"Format(-0.001, '0.00')", "0.00"},
                // Commas scale by 1000 after the last digit or before the point.
                {"Format(1234567, '#,##0,')", "1,235"},
                {"Format(1234567, '0,,.0')", "1.2"},
                {"Format(123456789, '##0,,')", "123"},
                {"Format(1234567, '#,##0,.00')", "1,234.57"},
                // Literals, escapes and the exponent.
                {"Format(5, '\"No. \"0')", "No. 5"},
                {"Format(5, '\\#0')", "#5"},
                {"Format(-5, '$0')", "-$5"},
                {"Format(123456, '0.0E+0')", "1.2E+5"},
                {"Format(0.00123, '0.00E-00')", "1.23E-03"},
                {"Format(123, '0.00E-00')", "1.23E02"},
                // Sections: positive;negative;zero;null.
                {"Format(-5, '0;(0)')", "(5)"},
                {"Format(5, '0;(0)')", "5"},
                {"Format(0, '0;(0);\"Zero\"')", "Zero"},
                {"Format(0, '0;(0)')", "0"},
                {"Format(-5, '0;;\"z\"')", "-5"},
                {"Format(Null, '0;(0);\"Zero\";\"Null\"')", "Null"},
                {"Format(Null, '0;(0)')", "NULL"},
                {"Format(-1234.5, '#,##0.00;[#,##0.00]')", "[1,234.50]"},
            });
  CheckErrors(*s, {
                      {"Format(1, '[Red]0')", "[Red]0"},
                      {"Format(#2024-06-05#, 'aaaa')", "aaaa"},
                  });
}

TEST_F(DocumentedRulesTest, AccessFormatDateAndTextPictures) {
  auto s = NewAccess();
  Check(*s, {
                {"Format(#1993-01-27 17:04:23#, 'h:n:s')", "17:4:23"},
                {"Format(#1993-01-27 17:04:23#, 'hh:nn:ss AMPM')", "05:04:23 下午"},
                {"Format(#1993-01-27 17:04:23#, 'hh:nn:ss AM/PM')", "05:04:23 PM"},
                {"Format(#1993-01-27#, 'dddd, mmm d yyyy')", "星期三, 一月 27 1993"},
                {"Format(#2024-06-05#, 'mmmm')", "六月"},
                {"Format(#2024-06-05#, 'ddd')", "周三"},
                {"Format(#2024-06-05#, 'ddddd')", "2024-06-05"},
                {"Format(#2024-06-05#, 'dddddd')", "2024年6月5日"},
                {"Format(#2024-06-05 17:04:23#, 'ttttt')", "17:04:23"},
                {"Format(#2024-06-05#, 'q')", "2"},
                {"Format(#2024-06-05#, 'yyyy\"年\"')", "2024年"},
                // Text: @ a character or a blank, & a character or nothing, filled from the right; ! from the left.
                {"Format('HELLO', '<')", "hello"},
                {"Format('This is it', '>')", "THIS IS IT"},
                {"Format('abc', '@@@@@')", "  abc"},
                {"Format('abc', '!@@@@@')", "abc  "},
                {"Format('abc', '&&&&&')", "abc"},
                {"Format('1234567890', '(@@@) @@@-@@@@')", "(123) 456-7890"},
                {"Format('abcdef', '@@@')", "abcdef"},
                {"Format('abcdef', '!@@@-@')", "abc-def"},
                {"Format('abc', '>@@@@')", " ABC"},
                {"Format('', '@;\"empty\"')", "empty"},
                {"Format(12, '@@@@')", "  12"},
            });
}

TEST_F(DocumentedRulesTest, AccessConversionFunctions) {
  auto s = NewAccess();
  Check(*s, {
                // Val: the documented examples, then the edges.
                {"Val('2457')", "2457"},
                {"Val(' 2 45 7')", "2457"},
                {"Val('24 and 57')", "24"},
                {"Val('1615 198th Street N.E.')", "1615198"},
                {"Val('&HFFFF')", "-1"},
                {"Val('&H10')", "16"},
                {"Val('&HFFFFF')", "1048575"},
                {"Val('&O17')", "15"},
                {"Val('-12.5abc')", "-12.5"},
                {"Val('1.5E2x')", "150"},
                {"Val('.5')", "0.5"},
                {"Val('1,000')", "1"},
                {"Val('')", "0"},
                {"Val('abc')", "0"},
                // CByte rounds to even and holds 0 to 255.
                {"CByte(125.5678)", "126"},
                {"CByte(0.5)", "0"},
                {"CByte(1.5)", "2"},
                {"CByte(255.4)", "255"},
                // CDate and DateValue read written month names; DateValue drops the time.
                {"CStr(CDate('February 12, 1969'))", "1969-02-12"},
                {"CStr(CDate('Feb 12 1969 4:35:47 PM'))", "1969-02-12 16:35:47"},
                {"CStr(CDate('12 February 1969'))", "1969-02-12"},
                {"CStr(DateValue('February 12, 1969'))", "1969-02-12"},
                {"CStr(DateValue('2024-06-05 10:20:30'))", "2024-06-05"},
                {"CStr(DateValue(#2024-06-05 10:20:30#))", "2024-06-05"},
                // TimeSerial carries over into the next unit.
                {"CStr(TimeSerial(16, 35, 17))", "16:35:17"},
                {"CStr(TimeSerial(12 - 6, -15, 0))", "5:45:00"},
                {"CStr(TimeSerial(0, 90, 0))", "1:30:00"},
                {"CStr(TimeSerial(25, 0, 0))", "1899-12-31 1:00:00"},
                {"CStr(TimeSerial(Null, 0, 0))", "NULL"},
                // IsNumeric: numbers and texts that read as one; never dates or Null.
                {"IsNumeric('12.5')", "True"},
                {"IsNumeric(' 12 ')", "True"},
                {"IsNumeric('-3')", "True"},
                {"IsNumeric('1,000')", "True"},
                {"IsNumeric('1e5')", "True"},
                {"IsNumeric('&H1F')", "True"},
                {"IsNumeric(5)", "True"},
                {"IsNumeric('abc')", "False"},
                {"IsNumeric('12abc')", "False"},
                {"IsNumeric('')", "False"},
                {"IsNumeric('.')", "False"},
                {"IsNumeric('1e')", "False"},
                {"IsNumeric(Null)", "False"},
                {"IsNumeric(#2024-01-01#)", "False"},
            });
  CheckErrors(*s, {
                      {"CByte(256)", "溢出"},
                      {"CByte(-1)", "溢出"},
                      {"TimeSerial(40000, 0, 0)", "溢出"},
                      {"DateValue('abc')", "'abc'"},
                      {"Val(Null)", "Null"},
                  });
}

TEST_F(DocumentedRulesTest, AccessTextAndChoiceFunctions) {
  auto s = NewAccess();
  Check(*s, {
                {"String(5, '*')", "*****"},
                {"String(5, 42)", "*****"},
                {"String(10, 'ABC')", "AAAAAAAAAA"},
                {"String(3, 298)", "***"},
                {"String(0, 'x')", ""},
                {"String(2, '中文')", "中中"},
                {"String(Null, 'x')", "NULL"},
                {"StrComp('ABCD', 'abcd', 1)", "0"},
                {"StrComp('ABCD', 'abcd', 0)", "-1"},
                {"StrComp('abcd', 'ABCD')", "1"},
                {"StrComp('a', 'ab')", "-1"},
                {"StrComp('b', 'a')", "1"},
                {"StrComp('a', Null)", "NULL"},
                {"Asc('A')", "65"},
                {"Asc('a')", "97"},
                {"Asc('Apple')", "65"},
                {"Asc('中')", "-10544"},
                {"Chr(Asc('中'))", "中"},
                {"Choose(2, 'Speedy', 'United', 'Federal')", "United"},
                {"Choose(4, 'Speedy', 'United', 'Federal')", "NULL"},
                {"Choose(0, 'Speedy', 'United')", "NULL"},
                {"Choose(1.4, 'a', 'b')", "a"},
                {"Choose(1.6, 'a', 'b')", "b"},
                {"Switch(1 = 2, 'a', 2 = 2, 'b')", "b"},
                {"Switch(False, 'a')", "NULL"},
                {"Switch('x' = 'x', 1, True, 2)", "1"},
                // Replace returns the text from start on, with at most count replacements.
                {"Replace('abcabc', 'b', 'x', 3)", "caxc"},
                {"Replace('abcabc', 'b', 'x', 1, 1)", "axcabc"},
                {"Replace('abcabc', 'b', '', 2)", "cac"},
                {"Replace('aAa', 'a', 'x', 1, -1, 1)", "xxx"},
                {"Replace('aAa', 'a', 'x')", "xAx"},
                {"Replace('abc', 'b', 'x', 4)", ""},
                {"Replace('abc', '', 'x')", "abc"},
                {"Replace('abc', 'b', 'x', 1, 0)", "abc"},
            });
  CheckErrors(*s, {
                      {"String(-1, 'x')", "String"},
                      {"String(2, '')", "String"},
                      {"Asc('')", "Asc"},
                      {"Choose(Null, 'a')", "Null"},
                      {"Switch(True, 'a', False)", "成对"},
                      {"Replace('abc', 'b', 'x', 0)", "Replace"},
                      {"Replace('abc', 'b', 'x', 1, -2)", "Replace"},
                      {"Replace('abc', 'b', 'x', 1, -1, 2)", "Replace"},
                      // Nz belongs to Access itself, not to the data provider's expression service.
                      {"Nz(Null, 0)", "未定义的函数 'NZ'"},
                  });
}

// Each query's rows as one text (values joined by '|', rows by ';'), or a part of its error message.
void CheckRows(Session& s, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    try {
      std::string text;
      for (const auto& row : Rows(s, c.expr)) {
        text += text.empty() ? "" : ";";
        for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + Show(row[i]);
      }
      EXPECT_EQ(text, c.expected) << c.expr;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.expr << ": " << e.what();
    }
  }
}

// UNION removes the rows that repeat (texts compared in the column's collation, NULLs equal), UNION ALL
// keeps them; the columns are named by the first SELECT and have the type of highest precedence among the
// parts; ORDER BY after the last part orders the whole, by name or position.
TEST_F(DocumentedRulesTest, SqlServerUnion) {
  auto s = NewSqlServer();
  ExecuteEach(*s, std::vector<std::string>{
                      "CREATE TABLE [a]([k] varchar(10), [n] int, [d] decimal(5,2))",
                      "CREATE TABLE [b]([k] nvarchar(10), [n] int, [m] money)",
                      "CREATE TABLE [c]([n] int)",
                      "INSERT INTO [a] VALUES ('x', 1, 1.5), ('X ', 2, NULL), (NULL, NULL, 2.25)",
                      "INSERT INTO [b] VALUES ('x', 1, 3), ('y', 3, NULL), (NULL, NULL, NULL)",
                      "CREATE VIEW [v] AS SELECT [k], [n] FROM [a] UNION ALL SELECT [k], [n] FROM [b]",
                      "INSERT INTO [c] SELECT [n] FROM [a] UNION SELECT [n] FROM [b]",
                  });
  CheckRows(*s, {
                    {"SELECT COUNT(*) FROM (SELECT [k] FROM [a] UNION SELECT [k] FROM [b]) AS u", "3"},
                    {"SELECT COUNT(*) FROM (SELECT [k] FROM [a] UNION ALL SELECT [k] FROM [b]) AS u", "6"},
                    {"SELECT COUNT(*) FROM (SELECT [k] COLLATE Latin1_General_CS_AS AS [k] FROM [a] UNION "
                     "SELECT [k] FROM [b]) AS u",
                     "4"},
                    {"SELECT [n] FROM [a] UNION SELECT [n] FROM [b] ORDER BY 1 DESC", "3;2;1;NULL"},
                    {"SELECT [a].[n] FROM [a] UNION SELECT [n] FROM [b] ORDER BY [a].[n] DESC", "3;2;1;NULL"},
                    {"SELECT [n] AS [first] FROM [a] UNION SELECT [n] AS [second] FROM [b] ORDER BY [first]",
                     "NULL;1;2;3"},
                    {"SELECT [n] FROM [a] UNION ALL SELECT [n] FROM [b] UNION SELECT 2 ORDER BY [n]", "NULL;1;2;3"},
                    {"SELECT 1 UNION ALL SELECT 1 UNION ALL SELECT 2 ORDER BY 1", "1;1;2"},
                    {"(SELECT 1 UNION SELECT 1) UNION ALL SELECT 1", "1;1"},
                    // int with decimal(5,2) is decimal(12,2); int with money, money; a number or datetime with text, the
                    // number or datetime.
                    {"SELECT [n] FROM [a] WHERE [n] = 1 UNION SELECT [d] FROM [a] WHERE [d] > 2 ORDER BY 1", "1.00;2.25"},
                    {"SELECT 1 UNION SELECT 2.5 ORDER BY 1", "1.0;2.5"},
                    {"SELECT [d] FROM [a] WHERE [n] = 1 UNION SELECT 1.50 UNION SELECT 1.5", "1.50"},
                    {"SELECT [m] FROM [b] WHERE [n] = 1 UNION SELECT 2 ORDER BY 1", "2;3"},
                    {"SELECT 1 UNION SELECT 1e0", "1"},
                    {"SELECT 1 UNION SELECT '2' ORDER BY 1", "1;2"},
                    {"SELECT 1 UNION SELECT 'abc'", "'abc'"},
                    {"SELECT CAST('2024-01-02' AS datetime) UNION SELECT '2024-01-01' ORDER BY 1",
                     "2024-01-01 00:00:00;2024-01-02 00:00:00"},
                    {"SELECT NULL UNION ALL SELECT NULL", "NULL;NULL"},
                    // TOP belongs to its part.
                    {"(SELECT TOP 1 [n] FROM [a] ORDER BY [n] DESC) UNION ALL (SELECT TOP 1 [n] FROM [b] ORDER BY [n] DESC) "
                     "ORDER BY 1 DESC",
                     "3;2"},
                    {"SELECT COUNT(*) FROM (SELECT TOP 1 [n] FROM [a] UNION ALL SELECT [n] FROM [b]) AS u", "4"},
                    // In a subquery, IN, a view and INSERT … SELECT.
                    {"SELECT [n] FROM [a] WHERE [n] IN (SELECT 2 UNION SELECT 3)", "2"},
                    {"SELECT (SELECT 5 UNION SELECT 5)", "5"},
                    {"SELECT COUNT(*), SUM([n]) FROM [v]", "6|7"},
                    {"SELECT [n] FROM [c] ORDER BY [n]", "NULL;1;2;3"},
                    {"SELECT [n] FROM [a] UNION SELECT [n], [k] FROM [b]", "相同数目的表达式"},
                    {"SELECT [n] AS [first] FROM [a] UNION SELECT [n] AS [second] FROM [b] ORDER BY [second]",
                     "ORDER BY 项必须出现在选择列表中"},
                    {"SELECT [n] FROM [a] UNION SELECT [n] FROM [b] ORDER BY 2", "超出了选择列表中项数的范围"},
                });
  std::string many = "SELECT 1";
  for (int i = 0; i < 500; ++i) many += " UNION ALL SELECT 1";
  CheckRows(*s, {{many.c_str(), "最多 500 个"}});
  EXPECT_EQ(Kinds(*s, "SELECT [n] FROM [a] UNION SELECT [d] FROM [a]"), std::vector<std::string>{"TBCDField"});
  EXPECT_EQ(Kinds(*s, "SELECT [k] FROM [a] UNION SELECT [k] FROM [b]"), std::vector<std::string>{"TWideStringField"});
  EXPECT_EQ(s->Open("SELECT [n] AS [first] FROM [a] UNION SELECT [n] AS [second] FROM [b]")->Columns()[0].name, "first");
}

// Jet: the fields need not have the same type (a number with text makes text, an integer with a double a
// double); the first SELECT names them; UNION hides rows repeated (texts compared without case), UNION ALL
// shows them; TABLE t stands for SELECT * FROM t.
TEST_F(DocumentedRulesTest, AccessUnion) {
  auto s = NewAccess();
  ExecuteEach(*s, std::vector<std::string>{
                      "CREATE TABLE [a]([k] Text(10), [n] Long, [c] Currency)",
                      "CREATE TABLE [b]([k] Text(10), [n] Short, [f] Double)",
                      "INSERT INTO [a] VALUES ('x', 1, 2)",
                      "INSERT INTO [a] VALUES ('X', 2, Null)",
                      "INSERT INTO [a] VALUES (Null, Null, Null)",
                      "INSERT INTO [b] VALUES ('x', 1, 1.5)",
                      "INSERT INTO [b] VALUES ('y', 3, Null)",
                      "INSERT INTO [b] VALUES (Null, Null, Null)",
                      "CREATE VIEW [both] AS TABLE [a] UNION ALL SELECT [k], [n], [f] FROM [b]",
                      "CREATE TABLE [c]([n] Long)",
                      "INSERT INTO [c] SELECT [n] FROM [a] UNION SELECT [n] FROM [b]",
                  });
  CheckRows(*s, {
                    {"SELECT COUNT(*) FROM (SELECT [k] FROM [a] UNION SELECT [k] FROM [b]) AS u", "3"},
                    {"SELECT COUNT(*) FROM (SELECT [k] FROM [a] UNION ALL SELECT [k] FROM [b]) AS u", "6"},
                    {"SELECT UCase([k]) AS [K] FROM [a] UNION SELECT UCase([k]) FROM [b] ORDER BY [K]", "NULL;X;Y"},
                    {"SELECT [n] FROM [a] UNION SELECT [n] FROM [b] ORDER BY 1 DESC", "3;2;1;NULL"},
                    {"SELECT [n] FROM [a] WHERE [n] = 1 UNION SELECT [f] FROM [b] WHERE [f] > 1 ORDER BY 1", "1;1.5"},
                    {"SELECT [c] FROM [a] WHERE [n] = 1 UNION SELECT [n] FROM [b] WHERE [n] = 3 ORDER BY 1", "2;3"},
                    {"SELECT [n] FROM [a] WHERE [n] = 2 UNION SELECT [k] FROM [b] WHERE [k] = 'y' ORDER BY 1", "2;y"},
                    // A date made text reads as CStr writes it.
                    {"SELECT [k] FROM [b] WHERE [k] = 'y' UNION SELECT DateSerial(1969, 2, 12) FROM [b] WHERE [k] = 'y' "
                     "ORDER BY 1",
                     "1969-02-12;y"},
                    {"SELECT COUNT(*) FROM (SELECT TOP 1 [n] FROM [a] UNION ALL SELECT [n] FROM [b]) AS u", "4"},
                    {"SELECT COUNT(*), SUM([n]) FROM [both]", "6|7"},
                    {"SELECT [n] FROM [c] ORDER BY [n]", "NULL;1;2;3"},
                    {"SELECT [k] FROM [b] WHERE [n] IN (SELECT [n] FROM [a] UNION SELECT 3) ORDER BY [k]", "x;y"},
                    {"SELECT [n] FROM [a] UNION SELECT [n], [k] FROM [b]", "列数不匹配"},
                    {"SELECT [n] AS [p] FROM [a] UNION SELECT [n] AS [q] FROM [b] ORDER BY [q]", "没有选择的字段"},
                });
  EXPECT_EQ(Kinds(*s, "SELECT [n] FROM [a] UNION SELECT [k] FROM [b]"), std::vector<std::string>{"TWideStringField"});
  EXPECT_EQ(Kinds(*s, "SELECT [n] FROM [a] UNION SELECT [f] FROM [b]"), std::vector<std::string>{"TFloatField"});
  EXPECT_EQ(s->Open("SELECT [n] AS [p] FROM [a] UNION SELECT [n] AS [q] FROM [b]")->Columns()[0].name, "p");
}

}  // namespace
}  // namespace vt::db::testing
