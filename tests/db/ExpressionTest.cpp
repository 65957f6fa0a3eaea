// The expression language of both embedded engines: functions, dates, booleans, conversions and the
// errors each engine gives, evaluated on real databases with the engine clock fixed at 2024-06-15 09:30.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmbeddedTestSupport.h"
#include "db/Error.h"

namespace vt::db::testing {
namespace {

std::string Show(const Variant& v) {
  if (v.IsNull()) return "NULL";
  return v.AsText();
}

struct Case {
  const char* expr;
  const char* expected;  // the value as text; "NULL" for a null
};

class ExpressionTest : public EmbeddedTest {
 protected:
  std::string Eval(Session& s, const std::string& expr) {
    auto rows = Rows(s, "SELECT " + expr);
    EXPECT_EQ(rows.size(), 1u) << expr;
    return rows.empty() ? "" : Show(rows[0][0]);
  }
  void Check(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        EXPECT_EQ(Eval(s, c.expr), c.expected) << c.expr;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.expr << ": " << e.what();
      }
    }
  }
  void CheckErrors(Session& s, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        auto rows = Rows(s, std::string("SELECT ") + c.expr);
        ADD_FAILURE() << c.expr << " gave a value instead of failing";
      } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.expr << ": " << e.what();
      }
    }
  }
};

TEST_F(ExpressionTest, AccessTextFunctions) {
  auto s = NewAccess();
  Check(*s, {
                {"Len('abc  ')", "5"},
                {"Len(12345)", "5"},
                {"UCase('abc中')", "ABC中"},
                {"LCase('ABC')", "abc"},
                {"Mid('abcdef', 2, 3)", "bcd"},
                {"Mid('abcdef', 4)", "def"},
                {"Mid('重庆市', 2, 1)", "庆"},
                {"Left('abcdef', 2)", "ab"},
                {"Right('abcdef', 2)", "ef"},
                {"Right('ab', 5)", "ab"},
                {"InStr('abcabc', 'c')", "3"},
                {"InStr(4, 'abcabc', 'c')", "6"},
                {"InStr('abc', 'x')", "0"},
                {"InStr('ABC', 'b')", "2"},
                {"InStr(Null, 'b')", "NULL"},
                {"Replace('a.b.c', '.', '/')", "a/b/c"},
                {"Replace('aAa', 'a', 'x')", "xAx"},
                {"LTrim('  a ') & '|'", "a |"},
                {"RTrim(' a  ') & '|'", " a|"},
                {"Trim('  a  ') & '|'", "a|"},
                {"Space(3) & '|'", "   |"},
                {"Str(12)", " 12"},
                {"Str(-1.5)", "-1.5"},
                {"'a' & Null & 1", "a1"},
                {"Null & Null", "NULL"},
                {"'a' + Null", "NULL"},
                {"'a' + 'b'", "ab"},
                {"'1' + 1", "2"},
                {"'5' - 1", "4"},
                {"#2024-01-02# & ''", "2024-01-02"},
                {"'ABC' Like 'a%'", "True"},
                {"'abc' Like '[a-c]_C'", "True"},
                {"'abc' Like 'b%'", "False"},
            });
}

TEST_F(ExpressionTest, SqlServerTextFunctions) {
  auto s = NewSqlServer();
  Check(*s, {
                {"LEN('abc  ')", "3"},
                {"LEN(N'重庆')", "2"},
                {"UPPER('abc')", "ABC"},
                {"LOWER('ABC')", "abc"},
                {"SUBSTRING('abcdef', 2, 3)", "bcd"},
                {"SUBSTRING('abcdef', 0, 3)", "ab"},
                {"SUBSTRING('abc', 5, 3)", ""},
                {"LEFT('abcdef', 2)", "ab"},
                {"RIGHT('abcdef', 2)", "ef"},
                {"CHARINDEX('c', 'abcabc')", "3"},
                {"CHARINDEX('c', 'abcabc', 4)", "6"},
                {"CHARINDEX('B', 'abc')", "2"},
                {"CHARINDEX('', 'abc')", "0"},
                {"CHARINDEX(NULL, 'abc')", "NULL"},
                {"REPLACE('aAa', 'a', 'x')", "xxx"},
                {"REPLACE('分级.名称', '.', '/')", "分级/名称"},
                {"LTRIM('  a ') + '|'", "a |"},
                {"RTRIM(' a  ') + '|'", " a|"},
                {"SPACE(2) + '|'", "  |"},
                {"SPACE(-1)", "NULL"},
                {"REPLICATE('ab', 3)", "ababab"},
                {"STR(123.456, 8, 2)", "  123.46"},
                {"STR(2.5)", "         3"},
                {"STR(123456789012)", "**********"},
                {"STR(-1.5, 5, 1)", " -1.5"},
                {"STR(123.456, 5, 2)", "123.5"},
                {"'a' + NULL", "NULL"},
                {"N'a' + 'b'", "ab"},
                {"'1' + 1", "2"},
                {"'2' * 3", "6"},
                {"ISNULL(NULL, 'x')", "x"},
                {"ISNULL('y', 'x')", "y"},
                {"COALESCE(NULL, NULL, 3)", "3"},
                {"NULLIF('a', 'A')", "NULL"},
                {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "b"},
                {"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' END", "two"},
                {"CASE 3 WHEN 1 THEN 'one' END", "NULL"},
                {"CASE WHEN 'abc' LIKE 'A%' THEN 1 ELSE 0 END", "1"},
            });
}

TEST_F(ExpressionTest, NumbersRoundAsEachEngineRounds) {
  auto a = NewAccess();
  Check(*a, {
                {"Int(-2.5)", "-3"},
                {"Fix(-2.5)", "-2"},
                {"Int(2.7)", "2"},
                {"Round(2.5)", "2"},
                {"Round(3.5)", "4"},
                {"Round(-2.5)", "-2"},
                {"Round(1.25, 1)", "1.2"},
                {"Round(14.4166666, 1)", "14.4"},
                {"CInt(2.5)", "2"},
                {"CInt(3.5)", "4"},
                {"CInt('12')", "12"},
                {"CLng(-2.5)", "-2"},
                {"Sgn(-3)", "-1"},
                {"Sqr(16)", "4"},
                {"Abs(-2)", "2"},
                {"Atn(1) * 4", "3.141592653589793"},
                {"Sin(0)", "0"},
                {"Cos(0)", "1"},
                {"Tan(0)", "0"},
                {"7 / 2", "3.5"},
                {"7 \\ 2", "3"},
                {"7 Mod 3", "1"},
                {"Format(1234.5, '#,##0.00')", "1,234.50"},
                {"Format(0.5, '0%')", "50%"},
                {"Format(3, '000')", "003"},
            });
  auto s = NewSqlServer();
  Check(*s, {
                {"ROUND(2.5, 0)", "3.0"},
                {"ROUND(-2.5, 0)", "-3.0"},
                {"ROUND(1.25, 1)", "1.30"},
                {"ROUND(15, -1)", "20"},
                {"ROUND(1.99, 1, 1)", "1.90"},
                {"ROUND(0.000000001 + 2.675, 2)", "2.680000000"},
                {"FLOOR(-2.5)", "-3"},
                {"FLOOR(173 / 12)", "14"},
                {"CEILING(2.1)", "3"},
                {"SIGN(-4)", "-1"},
                {"SQRT(16)", "4"},
                {"ATAN(1) * 4", "3.141592653589793"},
                {"7 / 2", "3"},
                {"7 % 3", "1"},
                {"POWER(2, 10)", "1024"},
            });
}

TEST_F(ExpressionTest, AccessDatesAreSerials) {
  auto s = NewAccess();
  Check(*s, {
                {"Date()", "2024-06-15 00:00:00"},
                {"Now()", "2024-06-15 09:30:00"},
                {"Time()", "1899-12-30 09:30:00"},
                {"Year(Date())", "2024"},
                {"Month(Date())", "6"},
                {"Day(Date())", "15"},
                {"Hour(Now())", "9"},
                {"Minute(Now())", "30"},
                {"Second(Now())", "0"},
                {"Weekday(#2024-06-15#)", "7"},
                {"Year('2023-02-03')", "2023"},
                {"#2024-06-15# - #2024-06-10#", "5"},
                {"#2024-06-15# + 1", "2024-06-16 00:00:00"},
                {"#06/15/2024#", "2024-06-15 00:00:00"},
                {"#2024-06-15 18:00# - 0.5", "2024-06-15 06:00:00"},
                {"DateAdd('D', 3, #2024-06-15#)", "2024-06-18 00:00:00"},
                {"DateAdd('M', 1, #2024-01-31#)", "2024-02-29 00:00:00"},
                {"DateAdd('M', -1, #2024-03-31#)", "2024-02-29 00:00:00"},
                {"DateAdd('YYYY', 1, #2024-02-29#)", "2025-02-28 00:00:00"},
                {"DateAdd('H', 2, #2024-06-15 23:00#)", "2024-06-16 01:00:00"},
                {"DateAdd('N', 90, #2024-06-15#)", "2024-06-15 01:30:00"},
                {"DateAdd('S', -1, #2024-06-15#)", "2024-06-14 23:59:59"},
                {"DateAdd('q', 1, #2024-11-30#)", "2025-02-28 00:00:00"},
                {"DateAdd('ww', 2, #2024-06-15#)", "2024-06-29 00:00:00"},
                {"DateDiff('D', #2024-06-15 23:00#, #2024-06-16 01:00#)", "1"},
                {"DateDiff('M', #2024-01-31#, #2024-02-01#)", "1"},
                {"DateDiff('YYYY', #2023-12-31#, #2024-01-01#)", "1"},
                {"DateDiff('H', #2024-06-15 08:59#, #2024-06-15 09:01#)", "1"},
                {"DateDiff('N', #2024-06-15 08:59:59#, #2024-06-15 09:01:00#)", "2"},
                {"DateDiff('S', #2024-06-15 08:59:59#, #2024-06-15 09:00:01#)", "2"},
                {"DateDiff('w', #2024-06-01#, #2024-06-15#)", "2"},
                {"DateDiff('w', #2024-06-15#, #2024-06-16#)", "0"},
                {"DateDiff('ww', #2024-06-15#, #2024-06-16#)", "1"},
                {"DateDiff('D', #2024-06-16#, #2024-06-15#)", "-1"},
                {"DatePart('y', #2024-02-01#)", "32"},
                {"DatePart('ww', #2024-01-06#)", "1"},
                {"DatePart('ww', #2024-01-07#)", "2"},
                {"DatePart('w', #2024-06-16#)", "1"},
                {"DatePart('q', #2024-06-16#)", "2"},
                {"CDate('2024-01-02')", "2024-01-02 00:00:00"},
                {"CDate('2024年1月2日')", "2024-01-02 00:00:00"},
                {"CStr(#2024-01-02#)", "2024-01-02"},
                {"CStr(#2024-01-02 08:05:00#)", "2024-01-02 8:05:00"},
                {"CStr(12)", "12"},
                {"Format(#2024-06-05#, 'yyyy')", "2024"},
                {"Format(#2024-06-05#, 'mm')", "06"},
                {"Format(#2024-06-05#, 'dd')", "05"},
                {"Format(#2024-06-05#, \"yyyy-MM\")", "2024-06"},
                {"Format(#2024-06-05 08:07:09#, 'hh:nn:ss')", "08:07:09"},
                {"Format(#2024-06-05 08:07:09#, 'yyyy-mm-dd hh:mm:ss')", "2024-06-05 08:07:09"},
                {"Format('2024-06-05', 'yyyy')", "2024"},
                {"Format(Null, 'yyyy')", "NULL"},
                {"CDate(Format(Date(),'yyyy')+\"-01-01\")", "2024-01-01 00:00:00"},
                {"CStr(CInt(Format(Date(),'yyyy'))+1)+\"-01-01\"", "2025-01-01"},
                {"DateSerial(2024, 14, 1)", "2025-02-01 00:00:00"},
            });
}

TEST_F(ExpressionTest, SqlServerDatetimesCountFrom1900) {
  auto s = NewSqlServer();
  Check(*s,
        {
            {"GETDATE()", "2024-06-15 09:30:00"},
            {"YEAR(GETDATE())", "2024"},
            {"MONTH('2024-02-03')", "2"},
            {"DAY('2024-02-03')", "3"},
            {"YEAR(0)", "1900"},
            {"CAST(0 AS datetime)", "1900-01-01 00:00:00"},
            {"CAST('2024-06-15' AS datetime) + 1", "2024-06-16 00:00:00"},
            {"CAST('2024-06-15' AS datetime) - CAST('2024-06-10' AS datetime)", "1900-01-06 00:00:00"},
            {"CAST(CAST('2024-06-15' AS datetime) - CAST('2024-06-10' AS datetime) AS int)", "5"},
            {"CAST('2024-06-15' AS datetime) + '1900-01-03'", "2024-06-17 00:00:00"},
            {"CASE WHEN CAST('2024-06-15' AS datetime) > '2024-06-14' THEN 1 ELSE 0 END", "1"},
            {"CASE WHEN CAST('1900-01-03' AS datetime) BETWEEN 1 AND 2 THEN 1 ELSE 0 END", "1"},
            {"CONVERT(datetime, CONVERT(char(20), GETDATE(), 110))", "2024-06-15 00:00:00"},
            {"CONVERT(varchar(10), CAST('2024-06-05 08:07:09' AS datetime), 120)", "2024-06-05"},
            {"CONVERT(varchar(20), CAST('2024-06-05 08:07:09' AS datetime), 120)", "2024-06-05 08:07:09"},
            {"CONVERT(varchar(30), CAST('2024-06-05 08:07:09' AS datetime), 121)", "2024-06-05 08:07:09.000"},
            {"CONVERT(varchar(30), CAST('2024-06-05 08:07:09' AS datetime), 21)", "2024-06-05 08:07:09.000"},
            {"CONVERT(varchar(10), CAST('2024-06-05' AS datetime), 102)", "2024.06.05"},
            {"CONVERT(varchar(10), CAST('2024-06-05 08:07:09' AS datetime), 108)", "08:07:09"},
            {"CONVERT(varchar(10), CAST('2024-06-05' AS datetime), 110)", "06-05-2024"},
            {"CONVERT(varchar(10), CAST('2024-06-05' AS datetime), 111)", "2024/06/05"},
            {"CONVERT(varchar(10), CAST('2024-06-05' AS datetime), 112)", "20240605"},
            {"CONVERT(char(10), CAST('2024-06-05' AS datetime), 112) + '|'", "20240605  |"},
            {"CONVERT(varchar, CAST('2024-06-05 21:07' AS datetime))", "Jun  5 2024  9:07PM"},
            {"CONVERT(DateTime, CONVERT(varchar(4), YEAR(GETDATE())) + '-01-01')", "2024-01-01 00:00:00"},
            {"CONVERT(datetime, '06/15/2024')", "2024-06-15 00:00:00"},
            {"CONVERT(datetime, '20240615')", "2024-06-15 00:00:00"},
            {"CONVERT(datetime, '15/06/2024', 103)", "2024-06-15 00:00:00"},
            {"CONVERT(datetime, '15.06.2024 08:30', 104)", "2024-06-15 08:30:00"},
            {"CONVERT(datetime, 'Jun 15 2024  9:30AM')", "2024-06-15 09:30:00"},
            {"CONVERT(datetime, '2024-06-15T09:30:00.500')", "2024-06-15 09:30:00.500"},
            {"CAST('12' AS int) + 1", "13"},
            {"CAST(2.7 AS int)", "2"},
            {"CAST(1.5 AS nvarchar)", "1.5"},
            {"CAST(12.345 AS decimal(10,2))", "12.35"},
            {"CAST(2.5 AS decimal)", "3"},
            {"CAST(1 AS bit)", "True"},
            {"DATEADD([day], 3, '2024-06-15')", "2024-06-18 00:00:00"},
            {"DATEADD(dd, 1.9, '2024-06-15')", "2024-06-16 00:00:00"},
            {"DATEADD(mm, 1, '2024-01-31')", "2024-02-29 00:00:00"},
            {"DATEADD([month], -1, '2024-03-31')", "2024-02-29 00:00:00"},
            {"DATEADD(yyyy, 1, '2024-02-29')", "2025-02-28 00:00:00"},
            {"DATEADD([HOUR], 2, '2024-06-15 23:00')", "2024-06-16 01:00:00"},
            {"DATEADD([MINUTE], 90, '2024-06-15')", "2024-06-15 01:30:00"},
            {"DATEADD([SECOND], -1, '2024-06-15')", "2024-06-14 23:59:59"},
            {"DATEDIFF([day], '2024-06-15 23:00', '2024-06-16 01:00')", "1"},
            {"DATEDIFF([month], '2024-01-31', '2024-02-01')", "1"},
            {"DATEDIFF([year], '2023-12-31', '2024-01-01')", "1"},
            {"DATEDIFF([HOUR], '2024-06-15 08:59', '2024-06-15 09:01')", "1"},
            {"DATEDIFF([MINUTE], '2024-06-15 08:59:59', '2024-06-15 09:01:00')", "2"},
            {"DATEDIFF([SECOND], '2024-06-15 08:59:59', '2024-06-15 09:00:01')", "2"},
            {"DATEDIFF(week, '2024-06-15', '2024-06-16')", "1"},
            {"DATEDIFF(qq, '2024-03-31', '2024-04-01')", "1"},
            {"DATEPART(dayofyear, '2024-02-01')", "32"},
            {"DATEPART(week, '2024-01-06')", "1"},
            {"DATEPART(week, '2024-01-07')", "2"},
            {"DATEPART(weekday, '2024-06-16')", "1"},
            {"DATEPART(Quarter, '2024-06-16')", "2"},
            {"DATEPART(hh, GETDATE())", "9"},
        });
}

TEST_F(ExpressionTest, BooleansAndNullTests) {
  auto a = NewAccess();
  a->Execute("CREATE TABLE [B]([ID] Long, [b] logical, [t] Text(10))");
  a->Execute("INSERT INTO [B]([ID], [b], [t]) VALUES (1, True, 'x')");
  a->Execute("INSERT INTO [B]([ID], [b]) VALUES (2, False)");
  // A Yes/No column never holds NULL: left out, or given NULL, it is No.
  a->Execute("INSERT INTO [B]([ID]) VALUES (3)");
  a->Execute("INSERT INTO [B]([ID], [b]) VALUES (4, Null)");
  // Rows appended through a query alike.
  a->InsertRow("B", {}, {{"ID", Variant(5)}});
  a->InsertRow("B", {}, {{"ID", Variant(6)}, {"b", Variant()}});
  auto ids = [&](const std::string& where) {
    std::string out;
    for (auto& r : Rows(*a, "SELECT [ID] FROM [B] WHERE " + where + " ORDER BY [ID]"))
      out += Show(r[0]) + " ";
    return out;
  };
  EXPECT_EQ(ids("[b] = True"), "1 ");
  EXPECT_EQ(ids("[b] = -1"), "1 ");
  EXPECT_EQ(ids("Not [b]"), "2 3 4 5 6 ");
  EXPECT_EQ(ids("[b] = False"), "2 3 4 5 6 ");
  EXPECT_EQ(ids("[b] IS NULL"), "");
  EXPECT_EQ(ids("IsNull([t])"), "2 3 4 5 6 ");
  EXPECT_EQ(ids("Not IsNull([t])"), "1 ");
  EXPECT_EQ(ids("IIf(IsNull([t]), 'n', [t]) = 'n'"), "2 3 4 5 6 ");
  // A Yes/No column added to a table with rows is No in them.
  a->Execute("ALTER TABLE [B] ADD [c] logical");
  EXPECT_EQ(ids("[c] = False"), "1 2 3 4 5 6 ");
  a->Execute("UPDATE [B] SET [c] = Null WHERE [ID] = 1");
  EXPECT_EQ(ids("[c] = False"), "1 2 3 4 5 6 ");
  Check(*a, {{"True", "True"}, {"Not True", "False"}, {"True = -1", "True"}, {"IsNull(Null)", "True"}});

  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [B]([ID] int, [b] bit, [t] varchar(10))");
  s->Execute("INSERT INTO [B]([ID], [b], [t]) VALUES (1, 1, 'x')");
  s->Execute("INSERT INTO [B]([ID], [b]) VALUES (2, 0)");
  s->Execute("INSERT INTO [B]([ID]) VALUES (3)");
  std::string out;
  for (auto& r : Rows(*s, "SELECT [ID] FROM [B] WHERE ISNULL([b], 0) = 0 ORDER BY [ID]"))
    out += Show(r[0]) + " ";
  EXPECT_EQ(out, "2 3 ");
  EXPECT_EQ(Rows(*s, "SELECT COUNT(*) FROM [B] WHERE [b] IS NULL")[0][0], Variant(std::int64_t{1}));
  EXPECT_EQ(Rows(*s, "SELECT COUNT(*) FROM [B] WHERE ISNULL(t,'NULL')='NULL'")[0][0],
            Variant(std::int64_t{2}));
}

// Column defaults and null fills as the schema services write them.
TEST_F(ExpressionTest, DefaultsAndNullFillsOfTheSchemaServices) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [x]([ID] int, [c] varchar(10), [n] float, [b] bit)");
  s->Execute("INSERT INTO [x]([ID]) VALUES (1)");
  s->Execute(
      "ALTER TABLE [x] ADD [d] DateTime CONSTRAINT [VT_x_d] Default( (convert(char(10),getdate(),21)) )");
  s->Execute(
      "ALTER TABLE [x] ADD [t] DateTime CONSTRAINT [VT_x_t] Default( (convert(char(10),getdate(),108)) )");
  s->Execute("Update [x] Set [d] = (convert(char(10),getdate(),21))");
  s->Execute("Update [x] set [c]='' Where ISNULL(c,'NULL')='NULL'");
  s->Execute("Update [x] set [n]=0 Where ISNULL(n,-88888)=-88888");
  s->Execute("Update [x] set [b]=0 Where ISNULL(b,0)=0");
  s->Execute("Update [x] set [t]='2024-01-01' Where ISNULL(t,'2024-01-01')='2024-01-01'");
  s->Execute("INSERT INTO [x]([ID]) VALUES (2)");
  auto rows = Rows(*s, "SELECT [ID], [c], [n], [b], [d], [t] FROM [x] ORDER BY [ID]");
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> first, second;
  for (auto& v : rows[0]) first.push_back(Show(v));
  for (auto& v : rows[1]) second.push_back(Show(v));
  EXPECT_EQ(first,
            (std::vector<std::string>{"1", "", "0", "False", "2024-06-15 00:00:00", "2024-01-01 00:00:00"}));
  EXPECT_EQ(second, (std::vector<std::string>{"2", "NULL", "NULL", "NULL", "2024-06-15 00:00:00",
                                              "1900-01-01 09:30:00"}));

  auto a = NewAccess();
  a->Execute("CREATE TABLE [x]([ID] Long, [c] Varchar(10))");
  a->Execute("INSERT INTO [x]([ID]) VALUES (1)");
  a->Execute("ALTER TABLE [x] ADD [d] DateTime Default date()");
  a->Execute("ALTER TABLE [x] ADD [t] DateTime Default time()");
  a->Execute("ALTER TABLE [x] ADD [b] logical Default True");
  a->Execute("Update [x] set [c]=\"\" Where ISNULL(c)");
  a->Execute("Update [x] set [d]=date() Where ISNULL(d)");
  a->Execute("INSERT INTO [x]([ID]) VALUES (2)");
  rows = Rows(*a, "SELECT [ID], [c], [d], [t], [b] FROM [x] ORDER BY [ID]");
  ASSERT_EQ(rows.size(), 2u);
  first.clear();
  second.clear();
  for (auto& v : rows[0]) first.push_back(Show(v));
  for (auto& v : rows[1]) second.push_back(Show(v));
  EXPECT_EQ(first, (std::vector<std::string>{"1", "", "2024-06-15 00:00:00", "NULL", "False"}));
  EXPECT_EQ(second,
            (std::vector<std::string>{"2", "NULL", "2024-06-15 00:00:00", "1899-12-30 09:30:00", "True"}));
}

TEST_F(ExpressionTest, AggregatesJoinsAndSubqueries) {
  for (bool access : {true, false}) {
    auto s = access ? NewAccess() : NewSqlServer();
    s->Execute("CREATE TABLE [工资]([ID] int, [部门] varchar(10), [奖金] float)");
    s->Execute("CREATE TABLE [部门表]([名称] varchar(10), [经理] varchar(10))");
    const char* rows[] = {"(1, 'a', 10)", "(2, 'a', 5.5)", "(3, 'b', NULL)", "(4, 'c', 7)"};
    for (const char* r : rows)
      s->Execute(std::string("INSERT INTO [工资]([ID], [部门], [奖金]) VALUES ") + r);
    s->Execute("INSERT INTO [部门表]([名称], [经理]) VALUES ('A', '张')");
    s->Execute("INSERT INTO [部门表]([名称], [经理]) VALUES ('b', '李')");
    auto text = [&](const std::string& sql) {
      std::string out;
      for (auto& r : Rows(*s, sql)) {
        for (auto& v : r) out += Show(v) + ",";
        out += ";";
      }
      return out;
    };
    SCOPED_TRACE(access ? "Access" : "SQL Server");
    EXPECT_EQ(
        text("SELECT [部门], COUNT(*), SUM([奖金]), MIN([奖金]), MAX([奖金]), COUNT([奖金]) FROM [工资] "
             "GROUP BY [部门] ORDER BY [部门]"),
        "a,2,15.5,5.5,10,2,;b,1,NULL,NULL,NULL,0,;c,1,7,7,7,1,;");
    EXPECT_EQ(text("SELECT AVG([奖金]) FROM [工资] WHERE [部门] = 'a'"), "7.75,;");
    EXPECT_EQ(
        text("SELECT [ID], ( Select SUM([奖金]) from [工资] where [部门] = 'a' ) FROM [工资] WHERE [ID] = 1"),
        "1,15.5,;");
    EXPECT_EQ(text("SELECT w.[ID], d.[经理] FROM [工资] AS w INNER JOIN [部门表] AS d ON w.[部门] = d.[名称] "
                   "ORDER BY w.[ID]"),
              "1,张,;2,张,;3,李,;");
    EXPECT_EQ(text("SELECT w.[ID], d.[经理] FROM [工资] AS w LEFT JOIN [部门表] AS d ON w.[部门] = d.[名称] "
                   "ORDER BY w.[ID]"),
              "1,张,;2,张,;3,李,;4,NULL,;");
    EXPECT_EQ(text("SELECT [ID] FROM [工资] WHERE [奖金] > (SELECT AVG([奖金]) FROM [工资]) ORDER BY [ID]"),
              "1,;");
  }
}

TEST_F(ExpressionTest, ErrorsNameWhatTheEngineRefuses) {
  auto a = NewAccess();
  CheckErrors(*a, {
                      {"Nz(Null, 1)", "未定义的函数 'NZ'"},
                      {"'a' + 1", "数据类型不匹配"},
                      {"'a' * 1", "数据类型不匹配"},
                      {"DateAdd('x', 1, Date())", "无效的过程调用或参数"},
                      {"Mid('abc', 0, 1)", "无效的过程调用或参数"},
                      {"CInt(40000)", "溢出"},
                      {"Year(1E+300)", "溢出"},
                      {"Format(-1E+300, 'yyyy')", "溢出"},
                      {"Sqr(-1)", "无效的过程调用或参数"},
                      {"CDate('no date')", "数据类型不匹配"},
                      {"dbo.VT_TOPY_SHORT('x')", "未定义的函数"},
                  });
  auto s = NewSqlServer();
  CheckErrors(*s, {
                      {"HOUR(GETDATE())", "不是可以识别的内置函数名称"},
                      {"'a' + 1", "数据类型不匹配"},
                      {"IIF(1 = 1, 1, 2)", "不是可以识别的内置函数名称"},
                      {"DATEADD(fortnight, 1, GETDATE())", "不是可以识别的 DATEADD 选项"},
                      {"CONVERT(varchar(10), GETDATE(), 999)", "有效样式号"},
                      {"CAST('abc' AS datetime)", "数据类型不匹配"},
                      {"CAST('1.5' AS int)", "转换成数据类型 int 时失败"},
                      {"SQRT(-1)", "无效的浮点操作"},
                      {"CONVERT(varchar(30), GETDATE() + 1E+300, 120)", "溢出"},
                      {"SUBSTRING('abc', 1, -1)", "无效的长度参数"},
                      {"dbo.VT_TOPY_SHORT(N'重庆')", "不是可识别的函数名"},
                      {"VT_TOPY_SHORT(N'重庆')", "不是可以识别的内置函数名称"},
                  });
}

TEST_F(ExpressionTest, LikeMatchesWithoutRegardToCase) {
  struct Like {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a%", true},
      {"ABC", "a_c", true},
      {"abc", "%C", true},
      {"abc", "b%", false},
      {"abc", "[a-c]b[^x]", true},
      {"abc", "[!a]%", false},
      {"a%c", "a\\%c", true},
      {"abc", "a\\%c", false},
      {"重庆市", "重%", true},
      {"", "%", true},
      {"", "_", false},
      {"a[c", "a[c", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b", false},
  };
  auto a = NewAccess();
  auto s = NewSqlServer();
  for (const Like& c : cases) {
    std::string escape = std::string(c.pattern).find('\\') != std::string::npos ? " ESCAPE '\\'" : "";
    std::string sql =
        std::string("CASE WHEN '") + c.text + "' LIKE '" + c.pattern + "'" + escape + " THEN 1 ELSE 0 END";
    EXPECT_EQ(Eval(*s, sql), c.match ? "1" : "0") << c.text << " LIKE " << c.pattern;
    if (escape.empty()) {
      EXPECT_EQ(Eval(*a, std::string("IIf('") + c.text + "' LIKE '" + c.pattern + "', 1, 0)"),
                c.match ? "1" : "0")
          << c.text << " LIKE " << c.pattern;
    }
  }
}

TEST_F(ExpressionTest, DeepNestingAndOverflowFailWithAMessage) {
  auto s = NewSqlServer();
  auto deep = [](int n, const std::string& open, const std::string& close) {
    std::string e;
    for (int i = 0; i < n; ++i) e += open;
    e += "1";
    for (int i = 0; i < n; ++i) e += close;
    return e;
  };
  std::string chain = "1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  for (const std::string& e :
       {deep(20000, "(", ")"), deep(20000, "ABS(", ")"), deep(20000, "- ", ""), chain}) {
    try {
      Rows(*s, "SELECT " + e);
      ADD_FAILURE() << "a statement nested " << e.size() << " characters deep ran";
    } catch (const DbError& err) {
      EXPECT_NE(std::string(err.what()).find("嵌套太深"), std::string::npos) << err.what();
    }
  }
  // What the services write stays well inside the limit.
  std::string moderate = "1";
  for (int i = 0; i < 300; ++i) moderate += "+1";
  EXPECT_EQ(Eval(*s, deep(40, "(", ")") + " + " + moderate), "302");
  auto a = NewAccess();
  CheckErrors(*a, {{"7666666666666666666666666666 Mod 3", "溢出"}, {"1 \\ 0", "除数"}});
  CheckErrors(*s, {{"CAST(-9223372036854775807 - 1 AS bigint) / -1", "溢出"}});
}

TEST_F(ExpressionTest, MoneyAndIntegerOverflowAreTheEnginesOverflowErrors) {
  auto a = NewAccess();
  CheckErrors(*a, {{"CCur(1e300)", "溢出"},
                   {"CCur(-1e300)", "溢出"},
                   {"CCur('922337203685477.5808')", "溢出"},
                   {"CCur('abc')", "不是有效的数字"},
                   {"#2024-02-15# + 99999999999999999999", "超出日期的范围"}});
  Check(*a, {{"CCur('922337203685477.5807')", "922337203685477.5807"},
             {"CCur('-922337203685477.5808')", "-922337203685477.5808"},
             {"Round(1e300, 22)", "1e+300"},
             {"Round(-1.5e300, 3)", "-1.5e+300"}});
  auto s = NewSqlServer();
  CheckErrors(*s, {{"cast(1e30 as money)", "money 时出现算术溢出错误"},
                   {"cast(-1e30 as money)", "money 时出现算术溢出错误"},
                   {"cast(300000 as smallmoney)", "算术溢出错误"},
                   {"cast(123456 as decimal(5,2))", "numeric 时出现算术溢出错误"},
                   {"9223372036854775807 + 1", "bigint 时出现算术溢出错误"},
                   {"-9223372036854775807 - 2", "bigint 时出现算术溢出错误"},
                   {"2147483647 + 1", "int 时出现算术溢出错误"},
                   {"65536 * 65536", "int 时出现算术溢出错误"},
                   {"-(-2147483647 - 1)", "int 时出现算术溢出错误"},
                   {"1e308 * 10", "算术溢出"}});
  Check(*s, {{"2147483647 + 0", "2147483647"},
             {"3000000000 + 1", "3000000001"},
             {"cast(2147483647 as bigint) + 1", "2147483648"},
             {"-9223372036854775807 - 1", "-9223372036854775808"},
             {"cast(922337203685477.5807 as money)", "922337203685477.5807"},
             {"1 + 2 * 3 - 4", "3"}});
  // A sum over values each legally stored is checked as the result is read.
  a->Execute("CREATE TABLE [m]([v] Currency)");
  s->Execute("CREATE TABLE [m]([v] money, [i] bigint)");
  for (Session* e : {a.get(), s.get()}) {
    e->Execute("INSERT INTO [m]([v]) VALUES (900000000000000)");
    e->Execute("INSERT INTO [m]([v]) VALUES (900000000000000)");
    try {
      Rows(*e, "SELECT Sum([v]) FROM [m]");
      ADD_FAILURE() << "a sum beyond the money range was read";
    } catch (const DbError& err) {
      EXPECT_NE(std::string(err.what()).find("溢出"), std::string::npos) << err.what();
    }
  }
  s->Execute("UPDATE [m] SET [i] = 9223372036854775807");
  CheckErrors(*s, {{"[i] + 1 FROM [m]", "bigint 时出现算术溢出错误"}});
}

// Money is kept as ten-thousandths in a 64-bit integer: sixteen and more digits stay exact from the text,
// through storage and through what keeps money as money (sums, signs, substitutes, comparisons).
TEST_F(ExpressionTest, MoneyIsExactToTheLastDigit) {
  auto a = NewAccess();
  auto s = NewSqlServer();
  a->Execute("CREATE TABLE [m]([k] Long, [v] Currency)");
  s->Execute("CREATE TABLE [m]([k] int, [v] money)");
  for (Session* e : {a.get(), s.get()}) {
    const std::string cast = e == a.get() ? "CCur('98765432109876.55')" : "cast('98765432109876.55' as money)";
    ExecuteEach(*e, std::vector<std::string>{
                        "INSERT INTO [m]([k], [v]) VALUES (1, 98765432109876.54)",
                        "INSERT INTO [m]([k], [v]) VALUES (2, " + cast + ")",
                        "INSERT INTO [m]([k], [v]) VALUES (3, '-922337203685477.5808')",
                        "INSERT INTO [m]([k], [v]) VALUES (4, 922337203685477.5807)",
                        "INSERT INTO [m]([k], [v]) SELECT 5, [v] FROM [m] WHERE [k] = 1",
                    });
    std::vector<ColumnInfo> columns(2);
    columns[0].name = "k";
    columns[1].name = "v";
    Currency big;
    ASSERT_TRUE(Currency::FromDecimalText("12345678901234.5678", big));
    e->InsertRow("m", columns, {{"k", Variant(std::int64_t{6})}, {"v", Variant(big)}});

    std::vector<std::string> stored;
    for (const auto& row : Rows(*e, "SELECT [v] FROM [m] ORDER BY [k]")) stored.push_back(Show(row[0]));
    EXPECT_EQ(stored, (std::vector<std::string>{"98765432109876.54", "98765432109876.55", "-922337203685477.5808",
                                                "922337203685477.5807", "98765432109876.54", "12345678901234.5678"}));
    const bool jet = e == a.get();
    Check(*e, {{"Sum([v]) FROM [m] WHERE [k] IN (1, 2, 6)", "209876543120987.6578"},
               {"-[v] FROM [m] WHERE [k] = 1", "-98765432109876.54"},
               {"[v] - 1 FROM [m] WHERE [k] = 2", "98765432109875.55"},
               {"[v] * 2 FROM [m] WHERE [k] = 1", "197530864219753.08"},
               {jet ? "IIf([k] > 0, [v], 0) FROM [m] WHERE [k] = 2" : "ISNULL([v], 0) FROM [m] WHERE [k] = 2",
                "98765432109876.55"},
               {"CASE WHEN [k] = 6 THEN [v] ELSE 0 END FROM [m] WHERE [k] = 6", "12345678901234.5678"},
               {"Max([v]) FROM [m]", "922337203685477.5807"},
               {"Min([v]) FROM [m]", "-922337203685477.5808"},
               {"count(*) FROM [m] WHERE [v] = 98765432109876.54", "2"},
               {"count(*) FROM [m] WHERE [v] > 98765432109876.54 AND [v] < 98765432109876.56", "1"},
               {"count(*) FROM [m] AS x WHERE x.[v] IN (SELECT [v] FROM [m] WHERE [k] = 2)", "1"}});
    if (!jet) Check(*e, {{"count(*) FROM [m] WHERE [v] = cast('98765432109876.55' as money)", "1"}});
    CheckErrors(*e, {{"-[v] FROM [m] WHERE [k] = 3", "溢出"}, {"Sum([v]) FROM [m] WHERE [k] IN (4, 1)", "溢出"}});
  }
}

TEST_F(ExpressionTest, CharactersFromTheirCodes) {
  auto s = NewSqlServer();
  Check(*s, {{"'a' + char(13) + char(10) + 'b'", "a\r\nb"},
             {"char(65)", "A"},
             {"char(45217)", "啊"},  // 0xB0A1 in the Chinese code page
             {"nchar(20013)", "中"},
             {"nchar(128512)", "😀"},
             {"char(300)", "NULL"},
             {"char(-1)", "NULL"},
             {"nchar(55296)", "NULL"},  // half a surrogate pair is no character
             {"char(NULL)", "NULL"}});
  auto a = NewAccess();
  Check(*a, {{"Chr(65) & ChrW(20013) & Chr(45217)", "A中啊"}, {"ChrW(-1)", "\uFFFF"}, {"Chr(9)", "\t"}});
  CheckErrors(*a, {{"Chr(300)", "无效的过程调用或参数"}, {"ChrW(55296)", "无效的过程调用或参数"}});
}

TEST_F(ExpressionTest, PinyinInitialsOnceTheFunctionIsCreated) {
  auto s = NewSqlServer();
  s->Execute(
      "CREATE function [dbo].[VT_TOPY_SHORT](@str nvarchar(4000))\r\nreturns "
      "nvarchar(4000)\r\nas\r\nbegin\r\n"
      "return @str\r\nend");
  Check(*s, {
                {"dbo.VT_TOPY_SHORT(N'重庆市')", "CQS"},
                {"dbo.VT_TOPY_SHORT(N'西藏自治区')", "XZZZQ"},
                {"dbo.VT_TOPY_SHORT(N'ABC中')", "ABCZ"},
                {"dbo.VT_TOPY_SHORT(N'   ')", ""},
                {"dbo.VT_TOPY_SHORT(N'')", ""},
                {"[dbo].[VT_TOPY_SHORT](N'重庆')", "CQ"},
            });
  s->Execute("CREATE TABLE [人员]([姓名] nvarchar(20))");
  s->Execute("INSERT INTO [人员]([姓名]) VALUES (N'张三')");
  s->Execute("INSERT INTO [人员]([姓名]) VALUES (N'李四')");
  EXPECT_EQ(Show(Rows(*s, "SELECT [姓名] FROM [人员] WHERE dbo.VT_TOPY_SHORT([姓名]) LIKE 'z%'")[0][0]),
            "张三");
  s->Execute(
      "CREATE FUNCTION [dbo].[VT_TOPY_ALL](@str nvarchar(4000)) returns nvarchar(4000) as begin return @str "
      "end");
  CheckErrors(*s, {{"dbo.VT_TOPY_ALL(N'重庆')", "没有它的可执行实现"}});
}

}  // namespace
}  // namespace vt::db::testing
