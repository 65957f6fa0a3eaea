// The dialect front ends on their own: tokens, places in messages, Access date literals, LIKE patterns.
#include <gtest/gtest.h>

#include "db/Error.h"
#include "db/engines/SqliteDb.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Compiler.h"
#include "db/sql/SqliteValues.h"
#include "db/sql/Dialect.h"
#include "db/sql/Lexer.h"
#include "db/sql/NativeFunctions.h"
#include "db/sql/Parser.h"

using namespace vt::db;
using namespace vt::db::sql;

TEST(SqlLexer, QuotesMeanWhatEachDialectSays) {
  auto access = Tokenize("select \"a\"\"b\", 'c''d', [e]]f], #2024-01-02#", AccessDialect());
  EXPECT_EQ(access[1].type, Token::Type::String);
  EXPECT_EQ(access[1].text, "a\"b");
  EXPECT_EQ(access[3].text, "c'd");
  EXPECT_EQ(access[5].type, Token::Type::Quoted);
  EXPECT_EQ(access[5].text, "e]f");
  EXPECT_EQ(access[7].type, Token::Type::Date);
  auto tsql = Tokenize("select \"a b\", N'中文', 0x0aFF, @v -- comment\n/* x */ 1", SqlServerDialect());
  EXPECT_EQ(tsql[1].type, Token::Type::Quoted);
  EXPECT_EQ(tsql[3].type, Token::Type::String);
  EXPECT_TRUE(tsql[3].wide);
  EXPECT_EQ(tsql[5].type, Token::Type::Binary);
  EXPECT_EQ(tsql[7].type, Token::Type::Variable);
  EXPECT_EQ(tsql[8].text, "1");
  EXPECT_EQ(tsql[8].pos.line, 2);
}

TEST(SqlParser, MessagesNameTheTokenAndItsPlace) {
  struct Case {
    bool access;
    std::string sql;
    const char* says;
  } cases[] = {
      {true, "select * from [表] where [名称] = = 1", "在 '=' 处 (第 1 行第 32 列)"},
      {true, "select [a\nfrom t", "方括号标识符没有结束 (第 1 行第 8 列)"},
      {true, "select * from t where d = #2024-13-01#", "日期文字有误"},
      {false, "select * from t\r\nwhere a = 'x", "字符串没有结束 (第 2 行第 11 列)"},
      {false, "select top 101 percent * from t", "TOP … PERCENT 的值不能大于 100"},
      {false, "merge into t", "语句 MERGE"},
      {true, "select * from t ~", "无法识别的字符 '~'"},
      {false, "create table t (a int references u(a))", "REFERENCES 约束"},
      {true, "create table t (a long) extra", "语句结束之后还有字符"},
      {true, "CREATE TABLE [x]", "CREATE TABLE 缺少列定义"},
      {false, "select a from t full join u on 1 = 1", "FULL JOIN"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.sql, c.access ? AccessDialect() : SqlServerDialect());
      ADD_FAILURE() << "parsed: " << c.sql;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.sql << " → " << e.what();
    }
  }
}

TEST(SqlParser, BatchesAndSingleStatements) {
  EXPECT_EQ(Parse("insert into t values (1); insert into t values (2)\nselect 1", SqlServerDialect()).size(), 3u);
  EXPECT_EQ(Parse("delete * from t;", AccessDialect()).size(), 1u);
  auto routine = Parse("CREATE function [dbo].[F](@s nvarchar(10))\r\nreturns int as begin; return 1; end", SqlServerDialect());
  ASSERT_EQ(routine.size(), 1u);
  EXPECT_EQ(routine[0].name, "F");
  EXPECT_EQ(routine[0].text.substr(0, 15), "CREATE function");
}

TEST(SqlParser, AccessDateLiterals) {
  struct Case {
    const char* text;
    double serial;  // -1e9: not a date
  } cases[] = {
      {"2024-01-31", 45322},         {"2024/1/31 12:00", 45322.5},   {"1/31/2024", 45322},
      {"12/30/1899", 0},             {"6:00:00 PM", 0.75},           {"12:00 AM", 0},
      {"2024-02-30", -1e9},          {"13/1/2024", -1e9},            {"2024-01-31 25:00", -1e9},
      {"yesterday", -1e9},           {" 2024-01-31 ", 45322},
  };
  for (const Case& c : cases) {
    DateTime dt;
    bool ok = ParseAccessDateLiteral(c.text, dt);
    EXPECT_EQ(ok, c.serial > -1e8) << c.text;
    if (ok) {
      EXPECT_NEAR(dt.serial, c.serial, 1e-9) << c.text;
    }
  }
}

TEST(SqlLike, PatternsOfBothEngines) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Apple", "app%", true},       {"apple", "A_PLE", true},      {"apple", "_pple_", false},
      {"Ba_na", "B[a-c]_na", true},  {"Bx", "B[^x]", false},        {"By", "B[!x]", true},
      {"50%", "%[%]", true},         {"张三丰", "张%", true},        {"张三", "_三", true},
      {"ÄBC", "äbc", true},          {"[x", "[x", true},            {"", "%", true},
      {"abc", "", false},            {"a%b", "a\\%b", true},        {"axb", "a\\%b", false},
      {"abcab", "%ab", true},        {"ab", "%a_b", false},        {"xaab", "%a%b", true},
  };
  for (const Case& c : cases) {
    char32_t esc = std::string(c.pattern).find('\\') != std::string::npos ? U'\\' : 0;
    EXPECT_EQ(LikeMatch(c.text, c.pattern, esc), c.match) << c.text << " LIKE " << c.pattern;
  }
  // Many wildcards against a long text that almost matches end at once.
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "%a";
  EXPECT_FALSE(LikeMatch(std::string(20000, 'a'), pattern + "%b", 0));
}

// The Access front end over rows served on any SQLite connection, as the reader of real Access files uses it.
TEST(FrontEndOverAGivenCatalog, CompilesTheAccessDialectAgainstIt) {
  class OneTable : public Catalog {
   public:
    OneTable() {
      t_.name = "Orders";
      t_.source = "\"served_orders\"";
      t_.hasRowid = false;
      t_.columns = {{"ID", "Long", FieldKind::Integer, 0, false, false, true, "", "", ""},
                    {"Item", "Text(20)", FieldKind::WideString, 20, true, false, false, "", "", ""},
                    {"At", "DateTime", FieldKind::DateTime, 0, true, false, false, "", "", ""}};
    }
    const CatalogTable* FindTable(std::string_view name) override { return SameName(name, "Orders") ? &t_ : nullptr; }

   private:
    CatalogTable t_;
  };
  engines::SqliteDb db(":memory:", true);
  NativeContext native{&AccessDialect(), nullptr};
  RegisterNativeFunctions(db.handle(), &native);
  db.Exec("CREATE TABLE served_orders(ID INT, Item TEXT, At REAL);"
          "INSERT INTO served_orders VALUES (1, 'Pen', 45322), (2, 'paper', 45323.5), (3, NULL, NULL)");
  OneTable catalog;
  Compiler compiler(AccessDialect(), catalog);
  auto statements = compiler.Parse("select [Item], [At] from [orders] where [At] >= #2024-01-31# and [Item] like 'P%' order by [ID]");
  CompiledSelect c = compiler.CompileSelect(*statements[0].select);
  EXPECT_STREQ(FieldKindName(c.columns[1].kind), "TDateTimeField");
  EXPECT_TRUE(c.updatableTable.empty());
  engines::Stmt st(db, c.sql);
  std::vector<std::vector<Variant>> rows;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    rows.push_back({FromStorage(ColumnValue(st.get(), 0), c.columns[0].kind), FromStorage(ColumnValue(st.get(), 1), c.columns[1].kind)});
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Variant("Pen"));
  EXPECT_EQ(rows[1][1], Variant(DateTime{45323.5}));
  auto bad = compiler.Parse("select * from [Nope]");
  EXPECT_THROW(compiler.CompileSelect(*bad[0].select), DbError);
}
