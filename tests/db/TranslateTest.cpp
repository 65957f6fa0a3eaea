// Saved queries written in the other dialect: the text each direction gives, what it refuses with why, and
// that the embedded engines return the same rows for a query and its translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EmbeddedTestSupport.h"
#include "db/sql/Translate.h"

using namespace vt::db;
using namespace vt::db::sql;
using vt::db::testing::EmbeddedTest;

namespace {

// The columns of the tables the cases read.
std::vector<ColumnInfo> Columns(const std::string& table) {
  auto col = [](const char* name, FieldKind kind) {
    ColumnInfo c;
    c.name = name;
    c.kind = kind;
    return c;
  };
  if (table == "t")
    return {col("id", FieldKind::Integer), col("name", FieldKind::WideString), col("amount", FieldKind::BCD),
            col("qty", FieldKind::Integer), col("d", FieldKind::DateTime), col("flag", FieldKind::Boolean)};
  if (table == "u") return {col("tid", FieldKind::Integer), col("note", FieldKind::WideString)};
  if (table == "c")
    return {col("id", FieldKind::Integer), col("x", FieldKind::Float), col("s", FieldKind::Float), col("m", FieldKind::BCD)};
  return {};
}

TranslateOptions Options() {
  TranslateOptions o;
  o.columnsOf = Columns;
  o.keysOf = [](const std::string& table) {
    return table == "t" ? std::vector<std::vector<std::string>>{{"id"}} : std::vector<std::vector<std::string>>{};
  };
  return o;
}

struct Case {
  const char* from;
  const char* to;  // the translation, or the start of the reason it was refused when `refused`
  bool refused = false;
};

void Check(const std::vector<Case>& cases, DialectId from, DialectId to) {
  for (const Case& c : cases) {
    const Translation t = TranslateSelect(c.from, from, to, Options());
    if (c.refused) {
      EXPECT_TRUE(t.sql.empty()) << c.from << " → " << t.sql;
      EXPECT_NE(t.problem.find(c.to), std::string::npos) << c.from << " → " << t.problem;
    } else {
      EXPECT_EQ(t.sql, c.to) << c.from << " (" << t.problem << ")";
    }
  }
}

TEST(TranslateSelect, JetToTransactSql) {
  Check(
      {
          {"SELECT IIf(qty > 2, \"many\", \"it's few\") AS s FROM t",
           "SELECT CASE WHEN [qty] > 2 THEN N'many' ELSE N'it''s few' END AS [s] FROM [t]"},
          {"SELECT name & \" #\" & id FROM t", "SELECT (ISNULL([name], N'') + N' #' + ISNULL(CAST([id] AS nvarchar(20)), N'')) AS [Expr1000] FROM [t]"},
          {"SELECT * FROM t WHERE d Between #1/1/95# And #12/31/1995 13:30#",
           "SELECT * FROM [t] WHERE [d] BETWEEN CONVERT(datetime, '1995-01-01 00:00:00', 120) AND "
           "CONVERT(datetime, '1995-12-31 13:30:00', 120)"},
          {"SELECT DISTINCTROW TOP 5 PERCENT id FROM t ORDER BY id DESC",
           "SELECT TOP 5 PERCENT WITH TIES [id] FROM [t] ORDER BY [id] DESC"},
          {"SELECT DISTINCT Len(name), Mid(name, 2), UCase(name), LCase(Trim(name)), Nz(qty, 0), Int(amount), "
           "Year(d), DatePart(\"q\", d), Now(), Date() FROM t",
           "SELECT DISTINCT (LEN([name] + N'.') - 1) AS [Expr1000], SUBSTRING([name], 2, 1073741823) AS [Expr1001], "
           "UPPER([name]) AS [Expr1002], LOWER(LTRIM(RTRIM([name]))) AS [Expr1003], COALESCE([qty], 0) AS [Expr1004], "
           "FLOOR([amount]) AS [Expr1005], YEAR([d]) AS [Expr1006], DATEPART(quarter, [d]) AS [Expr1007], "
           "GETDATE() AS [Expr1008], DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0) AS [Expr1009] FROM [t]"},
          {"SELECT qty / 4 AS q, CCur(amount * qty) AS c, qty Mod 3 AS m FROM t WHERE flag AND flag = -1 OR Not flag",
           "SELECT CAST([qty] AS float) / 4 AS [q], CAST([amount] * [qty] AS money) AS [c], [qty] % 3 AS [m] FROM [t] "
           "WHERE (([flag]) <> 0 AND [flag] = 1) OR NOT ([flag]) <> 0"},
          {"SELECT t.id, u.note FROM (t INNER JOIN u ON t.id = u.tid) LEFT JOIN t AS t2 ON t2.id = u.tid WHERE "
           "name Like \"A[!b]_%\"",
           "SELECT [t].[id], [u].[note] FROM [t] INNER JOIN [u] ON [t].[id] = [u].[tid] LEFT JOIN [t] AS [t2] ON "
           "[t2].[id] = [u].[tid] WHERE [name] LIKE N'A[^b]_%'"},
          {"SELECT DISTINCTROW name, Sum(amount) AS total FROM t INNER JOIN u ON t.id = u.tid GROUP BY name HAVING "
           "Count(*) > 1 ORDER BY name",
           "SELECT [name], SUM([amount]) AS [total] FROM [t] INNER JOIN [u] ON [t].[id] = [u].[tid] GROUP BY [name] "
           "HAVING COUNT(*) > 1"},
          // The result shows t's key: rows from the same records of t are the rows with the same values.
          {"SELECT DISTINCTROW TOP 3 t.id, name FROM t INNER JOIN u ON t.id = u.tid ORDER BY t.id",
           "SELECT DISTINCT TOP 3 WITH TIES [t].[id], [name] FROM [t] INNER JOIN [u] ON [t].[id] = [u].[tid] ORDER BY [t].[id]"},
          // Jet computes money times a real, and 0.75, as doubles; T-SQL would in real and in decimal.
          {"SELECT m * s AS p, amount * 0.75 AS q FROM c, t",
           "SELECT [m] * CAST([s] AS float) AS [p], [amount] * 0.75E0 AS [q] FROM [c] CROSS JOIN [t]"},
          // Every table gives a column: DISTINCTROW leaves nothing out.
          {"SELECT DISTINCTROW t.*, note FROM t INNER JOIN u ON t.id = u.tid",
           "SELECT [t].*, [note] FROM [t] INNER JOIN [u] ON [t].[id] = [u].[tid]"},
          {"SELECT id FROM t WHERE qty > (SELECT Avg(qty) FROM t) AND id IN (SELECT tid FROM u WHERE note Is Not Null)",
           "SELECT [id] FROM [t] WHERE [qty] > (SELECT AVG([qty]) AS [Expr1000] FROM [t]) AND [id] IN (SELECT [tid] "
           "FROM [u] WHERE [note] IS NOT NULL)"},
          {"SELECT StrConv(name, 3) FROM t", "函数 STRCONV 在 T-SQL 中没有相同结果的函数", true},
          {"SELECT Round(amount, 2) FROM t", "函数 ROUND", true},
          {"SELECT CLng(amount) FROM t", "函数 CLNG", true},
          {"SELECT CCur(name) FROM t", "函数 CCUR", true},
          {"SELECT Format(d, \"mm/dd\") FROM t", "函数 FORMAT", true},
          {"SELECT Nz(qty) FROM t", "函数 NZ", true},
          {"SELECT amount & \"!\" FROM t", "& 连接的值不是文本或整数", true},
          {"SELECT DISTINCTROW name FROM t INNER JOIN u ON t.id = u.tid", "DISTINCTROW", true},
          {"SELECT DISTINCTROW u.* FROM u INNER JOIN t ON t.id = u.tid", "DISTINCTROW", true},
          {"SELECT DISTINCTROW TOP 2 t.id FROM t INNER JOIN u ON t.id = u.tid ORDER BY note", "DISTINCTROW 与按结果中没有的列排序", true},
          {"SELECT qty > 1 AS big FROM t", "条件表达式用作值", true},
          {"SELECT qty \\ 2 FROM t", "整除运算符", true},
          {"SELECT amount Mod 2 FROM t", "Mod 的一边不是整数", true},
          {"SELECT [Forms]![Orders]![OrderID] FROM t", "语句无法解析", true},
          {"DELETE FROM t", "不是一个 SELECT 语句", true},
          {"SELECT id, name FROM t UNION SELECT tid, note FROM u UNION ALL TABLE u ORDER BY name",
           "SELECT [id], [name] FROM [t] UNION SELECT [tid], [note] FROM [u] UNION ALL SELECT * FROM [u]"},
          {"SELECT name FROM t UNION SELECT tid FROM u", "UNION 的第 1 列合并了文本和数字", true},
      },
      DialectId::Access, DialectId::SqlServer);
  // ORDER BY does not stay in a view without TOP, and the translation says so.
  const Translation t = TranslateSelect("SELECT id FROM t ORDER BY id", DialectId::Access, DialectId::SqlServer);
  EXPECT_EQ(t.sql, "SELECT [id] FROM [t]");
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_NE(t.notes[0].find("ORDER BY"), std::string::npos);
  // The tables and queries it reads, each once.
  EXPECT_EQ(TranslateSelect("SELECT * FROM t, [Order Subtotals] WHERE id IN (SELECT tid FROM u) AND id IN (SELECT id FROM T)",
                            DialectId::Access, DialectId::SqlServer)
                .sources,
            (std::vector<std::string>{"t", "Order Subtotals", "u"}));
}

TEST(TranslateSelect, TransactSqlToJet) {
  Check(
      {
          {"SELECT CASE WHEN qty > 2 THEN 'many' WHEN qty = 0 THEN 'no \"one\"' END AS s FROM dbo.t",
           "SELECT IIf([qty] > 2, \"many\", IIf([qty] = 0, \"no \"\"one\"\"\", Null)) AS [s] FROM [t]"},
          {"SELECT CASE qty WHEN 1 THEN 'one' ELSE 'more' END AS s FROM t",
           "SELECT IIf([qty] = 1, \"one\", \"more\") AS [s] FROM [t]"},
          {"SELECT ISNULL(qty, 0) AS x, LEN(name) AS l, SUBSTRING(name, 2, 3) AS m, UPPER(name) AS u, GETDATE() AS n, "
           "DATEPART(yy, d) AS y, CHARINDEX('a', name) AS p, FLOOR(amount) AS f, COALESCE(name, note, N'-') AS c FROM t "
           "INNER JOIN u ON t.id = u.tid",
           "SELECT IIf([qty] Is Null, 0, [qty]) AS [x], Len(RTrim([name])) AS [l], Mid([name], 2, 3) AS [m], "
           "UCase([name]) AS [u], Now() AS [n], DatePart(\"yyyy\", [d]) AS [y], InStr([name], \"a\") AS [p], "
           "Int([amount]) AS [f], IIf([name] Is Null, IIf([note] Is Null, \"-\", [note]), [name]) AS [c] FROM [t] "
           "INNER JOIN [u] ON [t].[id] = [u].[tid]"},
          {"SELECT t.id FROM t INNER JOIN u ON t.id = u.tid LEFT JOIN t AS t2 ON t2.id = u.tid WHERE t.name LIKE "
           "'a[^x]%' AND qty % 2 = 0 AND flag = 1",
           "SELECT [t].[id] FROM ([t] INNER JOIN [u] ON [t].[id] = [u].[tid]) LEFT JOIN [t] AS [t2] ON [t2].[id] = "
           "[u].[tid] WHERE [t].[name] LIKE \"a[!x]%\" AND ([qty] MOD 2) = 0 AND [flag] = True"},
          {"SELECT TOP 10 PERCENT id, CAST(qty AS float) AS f FROM t WHERE d >= '2024-01-01' ORDER BY id DESC",
           "SELECT TOP 10 PERCENT [id], CDbl([qty]) AS [f] FROM [t] WHERE [d] >= \"2024-01-01\" ORDER BY [id] DESC"},
          {"SELECT ROUND(amount, 1) FROM t", "函数 ROUND 在 Access 中没有相同结果的函数", true},
          {"SELECT NEWID() AS g FROM t", "函数 NEWID", true},
          {"SELECT id FROM t WHERE d BETWEEN CONVERT(datetime, '1995-01-01 00:00:00', 120) AND "
           "CONVERT(datetime, '1995-12-31 13:30:00', 120)",
           "SELECT [id] FROM [t] WHERE [d] BETWEEN #1995-01-01# AND #1995-12-31 13:30:00#"},
          {"SELECT CONVERT(varchar(10), d, 120) AS s FROM t", "CONVERT 的样式参数", true},
          {"SELECT COUNT(DISTINCT qty) AS n FROM t", "COUNT(DISTINCT", true},
          {"SELECT id FROM t, u INNER JOIN t AS t2 ON t2.id = u.tid", "逗号与 JOIN 混用", true},
          {"SELECT @x AS v", "变量 @x", true},
          {"(SELECT TOP 1 id FROM t ORDER BY id DESC) UNION ALL SELECT tid FROM u UNION SELECT 7 ORDER BY 1",
           "(SELECT TOP 1 [id] FROM [t] ORDER BY [id] DESC) UNION ALL SELECT [tid] FROM [u] UNION SELECT 7 AS [Expr1000] "
           "ORDER BY 1"},
      },
      DialectId::SqlServer, DialectId::Access);
}

// The engines give a query and its translation the same rows: Jet queries as views of the embedded SQL
// Server, T-SQL queries as saved queries of the embedded Access database, over the same rows.
class TranslatedViews : public EmbeddedTest {
 protected:
  void Fill() {
    access_ = NewAccess();
    server_ = NewSqlServer();
    access_->Execute("CREATE TABLE t (id Long PRIMARY KEY, name Text(50), amount Currency, qty Long, d DateTime, flag YesNo)");
    access_->Execute("CREATE TABLE u (tid Long, note Text(50))");
    server_->Execute("CREATE TABLE t (id int PRIMARY KEY, name nvarchar(50), amount money, qty int, d datetime, flag bit)");
    server_->Execute("CREATE TABLE u (tid int, note nvarchar(50))");
    struct Row {
      const char* id;
      const char* name;
      const char* amount;
      const char* qty;
      const char* d;
      bool flag;
    } rows[] = {{"1", "'Anna'", "12.5", "3", "1995-03-04 10:00:00", true},
                {"2", "' Bo '", "7.25", "1", "1996-12-31 00:00:00", false},
                {"3", "NULL", "100", "0", "1994-07-01 08:30:00", true},
                {"4", "'Anna'", "0.3333", "5", "1995-11-11 11:11:11", true},
                {"5", "'Axel'", "-2", "2", "2001-01-01 00:00:00", false}};
    for (const Row& r : rows) {
      const std::string values = std::string(r.id) + ", " + r.name + ", " + r.amount + ", " + r.qty + ", ";
      access_->Execute("INSERT INTO t VALUES (" + values + "#" + r.d + "#, " + (r.flag ? "True" : "False") + ")");
      server_->Execute("INSERT INTO t VALUES (" + values + "'" + r.d + "', " + (r.flag ? "1" : "0") + ")");
    }
    for (const char* u : {"1, 'first'", "1, 'again'", "4, NULL", "9, 'nobody'"}) {
      access_->Execute(std::string("INSERT INTO u VALUES (") + u + ")");
      server_->Execute(std::string("INSERT INTO u VALUES (") + u + ")");
    }
  }

  // The rows as text, in one order, so that the engines' value types do not matter.
  static std::vector<std::string> Texts(Session& s, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : vt::db::testing::Rows(s, sql)) {
      std::string line;
      for (const auto& v : row) line += (v.IsNull() ? std::string("<null>") : v.AsText()) + "|";
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<Session> access_, server_;
};

TEST_F(TranslatedViews, GiveTheRowsOfTheQueryTheyCameFrom) {
  Fill();
  TranslateOptions options = Options();
  const char* jet[] = {
      "SELECT id, IIf(qty > 2, \"many\", \"few\") AS size, name & \" #\" & id AS label FROM t WHERE flag = True",
      "SELECT name, Sum(amount * qty) AS total, Count(*) AS n FROM t GROUP BY name HAVING Sum(qty) > 1",
      "SELECT DISTINCTROW TOP 60 PERCENT id, Year(d) AS y, Mid(name, 2, 2) AS m, UCase(Trim(name)) AS u, Len(name) "
      "AS l FROM t WHERE d Between #1/1/95# And #12/31/96# ORDER BY id",
      "SELECT t.id, u.note FROM t LEFT JOIN u ON t.id = u.tid WHERE name Like \"A%\" OR name Is Null",
      "SELECT id, qty / 4 AS q, IIf(name Is Null, \"?\", name) AS n, CCur(amount * 3) AS c, DatePart(\"m\", d) AS mo FROM t WHERE Not flag",
      // The second Anna ties with the third row: Jet keeps her.
      "SELECT TOP 3 id, name FROM t ORDER BY name",
      "SELECT name, \"t\" AS side FROM t UNION SELECT note, \"u\" FROM u UNION SELECT note, \"u\" FROM u ORDER BY name",
      "SELECT DISTINCTROW t.id, name FROM t INNER JOIN u ON t.id = u.tid",
      "SELECT DISTINCTROW TOP 2 t.id, name, CCur(amount / 3) AS third FROM t LEFT JOIN u ON t.id = u.tid ORDER BY t.id DESC",
  };
  int n = 0;
  for (const char* q : jet) {
    const Translation t = TranslateSelect(q, DialectId::Access, DialectId::SqlServer, options);
    ASSERT_TRUE(t.problem.empty()) << q << ": " << t.problem;
    const std::string view = "v" + std::to_string(++n);
    server_->Execute("CREATE VIEW [" + view + "] AS " + t.sql);
    EXPECT_EQ(Texts(*server_, "SELECT * FROM [" + view + "]"), Texts(*access_, q)) << q << "\n" << t.sql;
  }
  const char* tsql[] = {
      "SELECT id, CASE WHEN qty > 2 THEN 'many' ELSE 'few' END AS size, ISNULL(name, '?') AS n FROM t WHERE flag = 1",
      "SELECT name, SUM(amount) AS total FROM t GROUP BY name",
      "SELECT TOP 2 id, UPPER(name) AS u, LEN(name) AS l, SUBSTRING(name, 1, 2) AS s, DATEPART(year, d) AS y FROM t "
      "ORDER BY id DESC",
      "SELECT t.id, u.note FROM t INNER JOIN u ON t.id = u.tid INNER JOIN t AS t2 ON t2.id = t.id WHERE t.name LIKE 'A%'",
      "SELECT TOP 2 WITH TIES id FROM t ORDER BY flag DESC",
      "SELECT id, amount FROM t WHERE qty > 2 UNION ALL SELECT tid, 1 FROM u",
  };
  for (const char* q : tsql) {
    const Translation t = TranslateSelect(q, DialectId::SqlServer, DialectId::Access, options);
    ASSERT_TRUE(t.problem.empty()) << q << ": " << t.problem;
    const std::string view = "v" + std::to_string(++n);
    access_->Execute("CREATE VIEW [" + view + "] AS " + t.sql);
    EXPECT_EQ(Texts(*access_, "SELECT * FROM [" + view + "]"), Texts(*server_, q)) << q << "\n" << t.sql;
  }
  // Each engine lists its views with the text they were made with, in the order they were made.
  const auto views = access_->SavedQueries();
  ASSERT_EQ(views.size(), 6u);
  EXPECT_EQ(views[0].name, "v10");
  EXPECT_EQ(views[0].kind, SavedQuery::Kind::Select);
  EXPECT_EQ(views[0].sql, TranslateSelect(tsql[0], DialectId::SqlServer, DialectId::Access, options).sql);
  EXPECT_EQ(server_->SavedQueries().size(), 9u);
}

// CCur of a double rounds the double's exact binary value times 10^4 half to even: the view gives every
// value the ten-thousandths the Access engine gives it, near-halves either side of the half and true halves
// (0.03125 is 312.5 ten-thousandths) alike, with a real column and a computed argument too.
TEST_F(TranslatedViews, CCurOfADoubleRoundsAsTheAccessEngineDoes) {
  access_ = NewAccess();
  server_ = NewSqlServer();
  access_->Execute("CREATE TABLE c (id Long PRIMARY KEY, x Double, s Single, m Currency)");
  server_->Execute("CREATE TABLE c (id int PRIMARY KEY, x float, s real, m money)");
  struct Value {
    const char* x;
    const char* ccur;  // CCur(x)
  } values[] = {
      {"9.21375", "9.2137"},  // the double is a little below the half
      {"1.00025", "1.0003"},  // its product with 10^4 as a double is a half, the exact one above it
      {"1.00115", "1.0011"},  // ... below it
      {"-1.00025", "-1.0003"},
      {"2.00005", "2"},
      {"-2.00005", "-2"},
      {"0.00015", "0.0001"},
      {"0.03125", "0.0312"},  // halves: to even
      {"0.09375", "0.0938"},
      {"-0.03125", "-0.0312"},
      {"123456789.03125", "123456789.0312"},
      {"450359962737.04985", "450359962737.0499"},  // beyond 2^52 ten-thousandths
      {"922337203685477.5", "922337203685477.5"},
      {"-922337203685477.5", "-922337203685477.5"},
      {"1E-300", "0"},
      {"-1E-300", "0"},
      {"0", "0"},
      {"NULL", "<null>"},
  };
  int id = 0;
  for (const Value& v : values) {
    const std::string row = std::to_string(++id) + ", " + v.x + ", " + (std::string(v.x) == "NULL" ? "NULL" : "0.15") + ", 1.1";
    access_->Execute("INSERT INTO c VALUES (" + row + ")");
    server_->Execute("INSERT INTO c VALUES (" + row + ")");
  }
  const char* query = "SELECT id, CCur(x) AS c, CCur(s) AS cs, CCur(x * s / 3) AS cx, m * s AS ms, CCur(-m * s / 7) AS cm FROM c";
  const Translation t = TranslateSelect(query, DialectId::Access, DialectId::SqlServer, Options());
  ASSERT_TRUE(t.problem.empty()) << t.problem;
  server_->Execute("CREATE VIEW v AS " + t.sql);
  EXPECT_EQ(Texts(*server_, "SELECT * FROM v"), Texts(*access_, query)) << t.sql;
  id = 0;
  for (const Value& v : values)
    EXPECT_EQ(Texts(*access_, "SELECT CCur(x) FROM c WHERE id = " + std::to_string(++id)),
              std::vector<std::string>{std::string(v.ccur) + "|"})
        << v.x;
  // Beyond money's range both fail.
  for (const char* x : {"922337203685477.625", "-1E19", "1E300"}) {
    access_->Execute(std::string("UPDATE c SET x = ") + x + " WHERE id = 1");
    server_->Execute(std::string("UPDATE c SET x = ") + x + " WHERE id = 1");
    EXPECT_THROW(Texts(*access_, "SELECT CCur(x) FROM c WHERE id = 1"), DbError) << x;
    EXPECT_THROW(Texts(*server_, "SELECT c FROM v WHERE id = 1"), DbError) << x;
  }
}

}  // namespace
