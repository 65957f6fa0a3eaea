// The embedded Access and SQL Server engines on real SQLite files, driven through sessions and cursors
// with the statements the conversion tool sends.
#include <gtest/gtest.h>

#include "EmbeddedTestSupport.h"
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db/Error.h"
#include "db/engines/SqliteDb.h"

using namespace vt::db;
using vt::db::testing::EmbeddedTest;
using vt::db::testing::ExecuteEach;
using vt::db::testing::Kinds;
using vt::db::testing::Rows;

namespace {

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const DbError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST_F(EmbeddedTest, AccessCreatesInsertsAndSelects) {
  auto s = NewAccess();
  s->Execute("CREATE TABLE [员工]([ID] Counter PRIMARY KEY)");
  s->Execute("Alter Table [员工] Add [姓名] nVarchar(255) ");
  s->Execute("ALTER TABLE [员工] ADD [AddDateTime] DateTime Default now()");
  s->Execute("insert into [员工]([姓名]) values (\"张三\")");
  s->Execute("insert into [员工]([姓名]) values ('李四')");
  auto rows = Rows(*s, "select * from [员工] order by [ID]");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Variant(std::int64_t{1}));
  EXPECT_EQ(rows[0][1], Variant("张三"));
  EXPECT_EQ(rows[1][0], Variant(std::int64_t{2}));
  EXPECT_EQ(rows[1][2], Variant(DateTime::FromParts(2024, 6, 15, 9, 30, 0)));
  EXPECT_EQ(Kinds(*s, "select * from [员工]"),
            (std::vector<std::string>{"TAutoIncField", "TWideStringField", "TDateTimeField"}));
}

// Each ⟨type part⟩ the schema synchronisation sends adds a column of the field kind the data-access
// layer reports for that type.
TEST_F(EmbeddedTest, EveryTypePartOfTheSchemaSynchronisationGivesItsFieldKind) {
  struct Case {
    const char* typePart;
    const char* kind;
  };
  const Case toSqlServer[] = {
      {"] money CONSTRAINT [VT_Db_T_c1] Default(0)", "TBCDField"},
      {"] Float CONSTRAINT [VT_Db_T_c2] Default(0)", "TFloatField"},
      {"] NText CONSTRAINT [VT_Db_T_c3] Default('')", "TMemoField"},
      {"] Varchar(255) CONSTRAINT [VT_Db_T_c4] Default('')", "TStringField"},
      {"] DateTime CONSTRAINT [VT_Db_T_c5] Default((GetDate()))", "TDateTimeField"},
      {"] DateTime ", "TDateTimeField"},
      {"] Bit CONSTRAINT [VT_Db_T_c7] Default(0)", "TBooleanField"},
      {"] Image ", "TBlobField"},
  };
  const Case toAccess[] = {
      {"] money Default 0 ", "TBCDField"},     {"] Double Default 0 ", "TFloatField"},
      {"] Memo Default \"\" ", "TMemoField"},   {"] nVarchar(255) ", "TWideStringField"},
      {"] DateTime Default \"\" ", "TDateTimeField"}, {"] logical Default False ", "TBooleanField"},
      {"] Image ", "TBlobField"},
  };
  auto ss = NewSqlServer();
  ss->Execute("CREATE TABLE [T]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_T_ID] PRIMARY KEY)");
  auto ac = NewAccess();
  ac->Execute("CREATE TABLE [T]([ID] Counter PRIMARY KEY)");
  int n = 0;
  std::vector<std::string> ssKinds{"TAutoIncField"}, acKinds{"TAutoIncField"};
  for (const Case& c : toSqlServer) {
    ss->Execute("Alter Table [T] Add [c" + std::to_string(++n) + c.typePart);
    ssKinds.push_back(c.kind);
  }
  n = 0;
  for (const Case& c : toAccess) {
    ac->Execute("Alter Table [T] Add [c" + std::to_string(++n) + c.typePart);
    acKinds.push_back(c.kind);
  }
  EXPECT_EQ(Kinds(*ss, "select * from [T] where [ID] = -1"), ssKinds);
  EXPECT_EQ(Kinds(*ac, "select * from [T] where [ID] = -1"), acKinds);

  // Defaults fill new rows; an empty-text default leaves a date empty.
  auto cols = ss->Open("select Top 1 * from [T]")->Columns();
  auto row = ss->InsertRow("T", cols, {});
  EXPECT_EQ(row[0], Variant(std::int64_t{1}));
  EXPECT_EQ(row[1], Variant(Currency{0}));
  EXPECT_EQ(row[3], Variant(""));
  EXPECT_EQ(row[5], Variant(DateTime::FromParts(2024, 6, 15, 9, 30, 0)));
  EXPECT_TRUE(row[6].IsNull());
  EXPECT_EQ(row[7], Variant(false));
  auto acols = ac->Open("select Top 1 * from [T]")->Columns();
  auto arow = ac->InsertRow("T", acols, {{"c4", Variant("x")}});
  EXPECT_EQ(arow[3], Variant(""));
  EXPECT_TRUE(arow[5].IsNull());
  EXPECT_EQ(arow[6], Variant(false));
}

TEST_F(EmbeddedTest, ColumnTypesOfTheSchemaServicesHaveTheirKinds) {
  struct Case {
    const char* type;
    const char* kind;
  };
  const Case access[] = {
      {"Counter", "TAutoIncField"},     {"AutoIncrement", "TAutoIncField"}, {"Long", "TIntegerField"},
      {"Integer", "TIntegerField"},     {"Int", "TIntegerField"},           {"Short", "TSmallintField"},
      {"Smallint", "TSmallintField"},   {"Byte", "TSmallintField"},         {"Double", "TFloatField"},
      {"Float", "TFloatField"},         {"Single", "TFloatField"},          {"Real", "TFloatField"},
      {"Currency", "TBCDField"},        {"Money", "TBCDField"},             {"Decimal(18,4)", "TBCDField"},
      {"Numeric", "TBCDField"},         {"Text(50)", "TWideStringField"},   {"Varchar(50)", "TWideStringField"},
      {"nVarchar( 20 )", "TWideStringField"}, {"Char(10)", "TWideStringField"}, {"String", "TWideStringField"},
      {"Memo", "TMemoField"},           {"LongText", "TMemoField"},         {"Text", "TMemoField"},
      {"DateTime", "TDateTimeField"},   {"Date", "TDateTimeField"},         {"Time", "TDateTimeField"},
      {"YesNo", "TBooleanField"},       {"Bit", "TBooleanField"},           {"Logical", "TBooleanField"},
      {"Image", "TBlobField"},          {"OLEObject", "TBlobField"},        {"LongBinary", "TBlobField"},
      {"Binary(16)", "TBytesField"},    {"VarBinary(16)", "TVarBytesField"}, {"Guid", "TStringField"},
  };
  const Case sqlServer[] = {
      {"int", "TIntegerField"},          {"Integer", "TIntegerField"},        {"bigint", "TLargeintField"},
      {"BigInt IDENTITY NOT NULL", "TAutoIncField"}, {"smallint", "TSmallintField"}, {"tinyint", "TSmallintField"},
      {"float", "TFloatField"},          {"real", "TFloatField"},             {"money", "TBCDField"},
      {"smallmoney", "TBCDField"},       {"decimal(18,2)", "TBCDField"},      {"numeric(10)", "TBCDField"},
      {"varchar( 50 )", "TStringField"}, {"char(10)", "TStringField"},        {"nvarchar(50)", "TWideStringField"},
      {"nchar(5)", "TWideStringField"},  {"text", "TMemoField"},              {"ntext", "TMemoField"},
      {"datetime", "TDateTimeField"},    {"smalldatetime", "TDateTimeField"}, {"bit", "TBooleanField"},
      {"image", "TBlobField"},           {"binary(8)", "TBytesField"},        {"varbinary(8)", "TVarBytesField"},
      {"uniqueidentifier", "TStringField"},
  };
  auto ac = NewAccess();
  auto ss = NewSqlServer();
  ac->Execute("CREATE TABLE [k]([x] Long)");
  ss->Execute("CREATE TABLE [k]([x] int)");
  int n = 0;
  for (const Case& c : access) {
    std::string col = "c" + std::to_string(++n);
    // An auto-number column can be added only once per table.
    std::string table = std::string(c.kind) == "TAutoIncField" ? "k" + col : "k";
    if (table != "k") ac->Execute("CREATE TABLE [" + table + "]([x] Long)");
    ac->Execute("ALTER TABLE [" + table + "] ADD [" + col + "] " + c.type);
    auto cur = ac->Open("select [" + col + "] from [" + table + "]");
    EXPECT_STREQ(FieldKindName(cur->Columns()[0].kind), c.kind) << "Access " << c.type;
  }
  for (const Case& c : sqlServer) {
    std::string col = "c" + std::to_string(++n);
    ss->Execute("ALTER TABLE [k] ADD [" + col + "] " + c.type);
    auto cur = ss->Open("select [" + col + "] from [k]");
    EXPECT_STREQ(FieldKindName(cur->Columns()[0].kind), c.kind) << "SQL Server " << c.type;
  }
}

TEST_F(EmbeddedTest, ARepeatedConstraintNameIsRefusedOnSqlServer) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [A]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_A_ID] PRIMARY KEY)");
  s->Execute("CREATE TABLE [B]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_B_ID] PRIMARY KEY)");
  s->Execute("Alter Table [A] Add [Price] money CONSTRAINT [VT_Db_Price] Default(0)");
  struct Case {
    const char* sql;
  } refused[] = {
      {"Alter Table [B] Add [Price] money CONSTRAINT [VT_Db_Price] Default(0)"},
      {"Alter Table [B] Add [Other] Float CONSTRAINT [vt_db_price] Default(0)"},
      {"CREATE TABLE [C]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_A_ID] PRIMARY KEY)"},
      {"CREATE TABLE [VT_B_ID]([x] int)"},
      {"Alter Table [B] Add [p1] int CONSTRAINT VT_Same Default(0), [p2] int CONSTRAINT VT_Same Default(1)"},
  };
  for (const Case& c : refused) {
    try {
      s->Execute(c.sql);
      ADD_FAILURE() << "accepted: " << c.sql;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("已存在名为"), std::string::npos) << e.what();
    }
  }
  // Nothing of a refused statement stays behind.
  EXPECT_EQ(s->Columns("B"), (std::vector<std::string>{"ID"}));
  EXPECT_EQ(s->Tables(), (std::vector<std::string>{"A", "B"}));
  // Access names no constraints, so the same default twice is fine there.
  auto a = NewAccess();
  a->Execute("CREATE TABLE [A]([ID] Counter PRIMARY KEY)");
  a->Execute("Alter Table [A] Add [p] money Default 0 ");
}

TEST_F(EmbeddedTest, CreateTableWithoutColumnsFails) {
  auto a = NewAccess();
  auto s = NewSqlServer();
  for (Session* x : {a.get(), s.get()}) {
    EXPECT_THROW(x->Execute("CREATE TABLE [x]"), DbError);
    EXPECT_THROW(x->Execute("CREATE TABLE [x]()"), DbError);
    EXPECT_TRUE(x->Tables().empty());
  }
}

TEST_F(EmbeddedTest, TopOneThenAppendAndDeleteEmpties) {
  for (int engine = 0; engine < 2; ++engine) {
    auto s = engine ? NewSqlServer() : NewAccess();
    s->Execute(engine ? "CREATE TABLE [T]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_T_ID] PRIMARY KEY)"
                      : "CREATE TABLE [T]([ID] Counter PRIMARY KEY)");
    s->Execute(engine ? "Alter Table [T] Add [Name] Varchar(255) CONSTRAINT [VT_x_T_Name] Default('')"
                      : "Alter Table [T] Add [Name] nVarchar(255) ");
    auto target = s->Open("select Top 1 * from [T]");
    EXPECT_EQ(target->RecordCount(), 0);
    EXPECT_EQ(target->UpdatableTable(), "T");
    for (int i = 0; i < 3; ++i) {
      auto row = s->InsertRow("T", target->Columns(), {{"Name", Variant("n" + std::to_string(i))}});
      EXPECT_EQ(row[0], Variant(std::int64_t{i + 1}));
    }
    EXPECT_EQ(s->Open("select * from [T]")->RecordCount(), 3);
    EXPECT_EQ(s->Open("select Top 1 * from [T]")->RecordCount(), 1);
    EXPECT_EQ(s->Execute("delete from [T]"), 3);
    EXPECT_EQ(s->Open("select * from [T]")->RecordCount(), 0);
    // Numbers are not reused after a delete.
    auto row = s->InsertRow("T", target->Columns(), {{"Name", Variant("again")}});
    EXPECT_EQ(row[0], Variant(std::int64_t{4}));
  }
}

TEST_F(EmbeddedTest, ViewsAreListedWithTablesInCreationOrder) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [Zeta]([a] int)");
  s->Execute("CREATE TABLE [Alpha]([a] int, [b] nvarchar(10))");
  s->Execute("CREATE VIEW [V1] AS SELECT [b], [a] FROM [Alpha] WHERE [a] > 1");
  s->Execute("insert into [Alpha] values (1, 'x'), (2, 'y')");
  EXPECT_EQ(s->Tables(), (std::vector<std::string>{"Zeta", "Alpha", "V1"}));
  EXPECT_EQ(s->Columns("v1"), (std::vector<std::string>{"b", "a"}));
  auto rows = Rows(*s, "select * from [V1]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Variant("y"));
  EXPECT_EQ(Kinds(*s, "select * from [V1]"), (std::vector<std::string>{"TWideStringField", "TIntegerField"}));
  EXPECT_TRUE(s->Open("select * from [V1]")->UpdatableTable().empty());
  // Adding a column rebuilds the table underneath; the view still reads it.
  s->Execute("ALTER TABLE [Alpha] ADD [k] int NOT NULL CONSTRAINT [DF_k] DEFAULT 7");
  EXPECT_EQ(Rows(*s, "select [k] from [Alpha] where [a] = 1")[0][0], Variant(std::int64_t{7}));
  EXPECT_EQ(Rows(*s, "select * from [V1]").size(), 1u);
  // Formatting deletes through the view: the rows it shows go, the others stay.
  s->Execute("CREATE VIEW [合计] AS SELECT COUNT(*) AS [n] FROM [Alpha]");
  EXPECT_THROW(s->Execute("delete from [合计]"), DbError);
  EXPECT_EQ(s->Execute("delete from [V1]"), 1);
  EXPECT_EQ(Rows(*s, "select [a] from [Alpha]").size(), 1u);
  s->Execute("DROP VIEW [合计]");
  // A view whose table is dropped stays listed and says what it misses when read.
  s->Execute("CREATE VIEW [V2] AS SELECT [a] FROM [Zeta]");
  s->Execute("DROP TABLE [Zeta]");
  try {
    s->Open("select * from [V2]");
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("已不存在"), std::string::npos) << e.what();
  }
  s->Execute("DROP VIEW [V2]");
  s->Execute("CREATE TABLE [Zeta]([a] int)");
  s->Execute("DROP VIEW [V1]");
  s->Execute("DROP TABLE [zeta]");
  EXPECT_EQ(s->Tables(), (std::vector<std::string>{"Alpha"}));
}

TEST_F(EmbeddedTest, AwkwardIdentifiersRoundTrip) {
  const char* names[] = {"a]b", "it's", "say \"hi\"", "x;y", "客户 名称", "]]", "semi;colon]"};
  for (int engine = 0; engine < 2; ++engine) {
    auto s = engine ? NewSqlServer() : NewAccess();
    for (const char* raw : names) {
      std::string n = raw;
      std::string b;
      for (char c : n) {
        b += c;
        if (c == ']') b += ']';
      }
      s->Execute("CREATE TABLE [" + b + "]([" + b + "] nvarchar(50), [k] int)");
      std::string lit;
      for (char c : n) {
        lit += c;
        if (c == '\'') lit += '\'';
      }
      s->Execute("insert into [" + b + "]([" + b + "], [k]) values ('" + lit + "', 1)");
      auto rows = Rows(*s, "select [" + b + "] from [" + b + "] where [" + b + "] = '" + lit + "'");
      ASSERT_EQ(rows.size(), 1u) << n;
      EXPECT_EQ(rows[0][0], Variant(n));
      EXPECT_EQ(s->Columns(n), (std::vector<std::string>{n, "k"}));
      auto cur = s->Open("select * from [" + b + "]");
      EXPECT_EQ(cur->Columns()[0].name, n);
      s->InsertRow(n, cur->Columns(), {{n, Variant("v")}});
      EXPECT_EQ(s->Open("select * from [" + b + "]")->RecordCount(), 2);
    }
    EXPECT_EQ(s->Tables().size(), std::size(names));
  }
}

TEST_F(EmbeddedTest, ChinesePlainIdentifiersAndCaseInsensitiveNames) {
  auto s = NewAccess();
  s->Execute("create table 数据表信息 (编号 Long, 名称 Text(20))");
  s->Execute("insert into 数据表信息 (编号, 名称) values (1, 'Apple')");
  s->Execute("insert into 数据表信息 values (2, 'banana')");
  EXPECT_EQ(Rows(*s, "select 编号 from 数据表信息 where 名称 = 'APPLE'").size(), 1u);
  EXPECT_EQ(Rows(*s, "SELECT [编号] FROM [数据表信息] WHERE [名称] LIKE 'BAN%'").size(), 1u);
  auto ordered = Rows(*s, "select 名称 from 数据表信息 order by 名称 desc");
  EXPECT_EQ(ordered[0][0], Variant("banana"));
  auto s2 = NewSqlServer();
  s2->Execute("CREATE TABLE [Orders]([Id] int, [Name] varchar(10))");
  s2->Execute("INSERT INTO orders (ID, NAME) VALUES (1, 'abc')");
  EXPECT_EQ(Rows(*s2, "SELECT name FROM ORDERS WHERE name IN ('ABC', 'x')").size(), 1u);
  EXPECT_THROW(s2->Execute("CREATE TABLE [ORDERS]([x] int)"), DbError);
}

TEST_F(EmbeddedTest, BadStatementsFailClearlyAndChangeNothing) {
  struct Case {
    bool sqlServer;
    const char* sql;
    const char* says;  // part of the message
  } cases[] = {
      {false, "selec * from [T]", "SELEC"},
      {false, "select * from [T] where", "语句意外结束"},
      {false, "select * from [T] where [n] = 'abc", "字符串没有结束"},
      {false, "select *\nfrom [T] wher [n] = 1", "第 2 行第 15 列"},
      {false, "select * from [Missing]", "找不到输入表或查询 'Missing'"},
      {true, "select * from [Missing]", "对象名 'Missing' 无效"},
      {false, "select [nope] from [T]", "列名 'nope' 无效"},
      {true, "update [T] set [nope] = 1", "列名 'nope' 无效"},
      {false, "insert into [T]([n]) values ('abc')", "数据类型不匹配"},
      {true, "insert into [T]([n], [s]) values (1, '12345678901')", "字符串太长"},
      {true, "insert into [T]([n], [s]) values (1, N'一二三四五六')", "最多 10 字节"},
      {true, "insert into [T]([n]) values (99999999999)", "超出列 'n'"},
      {false, "insert into [T]([d]) values ('not a date')", "数据类型不匹配"},
      {true, "insert into [T]([ID], [n]) values (5, 1)", "IDENTITY_INSERT"},
      {false, "insert into [T]([n], [s]) values (1, 'a', 2)", "数目"},
      {true, "update [T] set [ID] = 3", "标识列"},
      {false, "select * from [T] where [n] = 'x'", "数据类型不匹配"},
      {false, "select nosuch([n]) from [T]", "未定义的函数 'NOSUCH'"},
      {true, "select [n] from [T] union select [n], [s] from [T]", "相同数目的表达式"},
      {true, "create table [T2]([a] geography)", "未知的数据类型 'GEOGRAPHY'"},
      {false, "create database [x]", "CREATE DATABASE"},
      {false, "select * from [T]; delete from [T]", "语句结束之后还有字符"},
      {true, "insert into [T]([n]) values (1); insert into [T]([n]) values ('x')", "数据类型不匹配"},
  };
  for (int engine = 0; engine < 2; ++engine) {
    auto s = engine ? NewSqlServer() : NewAccess();
    s->Execute(engine ? "CREATE TABLE [T]([ID] int IDENTITY(1,1) PRIMARY KEY, [n] int, [s] varchar(10), [d] datetime)"
                      : "CREATE TABLE [T]([ID] Counter PRIMARY KEY, [n] Long, [s] Text(10), [d] DateTime)");
    s->Execute("insert into [T]([n], [s]) values (1, 'one')");
    for (const Case& c : cases) {
      if (c.sqlServer != (engine == 1)) continue;
      try {
        s->Execute(c.sql);
        ADD_FAILURE() << "accepted: " << c.sql;
      } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.sql << " → " << e.what();
      }
    }
    // Only the first statement of the failing batch ran.
    auto rows = Rows(*s, "select [n], [s] from [T] order by [ID]");
    ASSERT_EQ(rows.size(), engine ? 2u : 1u);
    EXPECT_EQ(rows[0][1], Variant("one"));
    EXPECT_EQ(s->Tables(), (std::vector<std::string>{"T"}));
  }
}

// What a real SQL Server refuses is refused here too, with its message, so a run that passes here does not
// fail there: long names, dates out of range, text compared with =, and characters a varchar cannot hold.
TEST_F(EmbeddedTest, SqlServerRefusesWhatARealServerRefuses) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [T]([ID] int IDENTITY PRIMARY KEY, [d] datetime, [sd] smalldatetime, [m] text, "
             "[nm] ntext, [v] varchar(20), [nv] nvarchar(20))");
  const std::string name128(128, 'x'), name129(129, 'x'), chinese129 = "表" + std::string(128, 'y');
  struct Case {
    std::string sql;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {"CREATE TABLE [" + name128 + "]([a] int)", nullptr},
      {"CREATE TABLE [" + name129 + "]([a] int)", "开头的 标识符 太长。最大长度为 128。"},
      {"CREATE TABLE [" + chinese129 + "]([a] int)", "以 '表yyy"},
      {"select " + name129 + " from [T]", "最大长度为 128"},
      {"insert into [T]([d]) values ('1753-01-01')", nullptr},
      {"insert into [T]([d]) values ('9999-12-31 23:59:59')", nullptr},
      {"insert into [T]([d]) values ('1752-12-31')", "从 varchar 数据类型到 datetime 数据类型的转换产生一个超出范围的值。"},
      {"update [T] set [d] = '1600-01-01'", "超出范围"},
      {"insert into [T]([sd]) values ('1900-01-01')", nullptr},
      {"insert into [T]([sd]) values ('2079-06-06 23:59')", nullptr},
      {"insert into [T]([sd]) values ('1899-12-31')", "到 smalldatetime 数据类型的转换产生一个超出范围的值"},
      {"insert into [T]([sd]) values ('2079-06-07')", "smalldatetime"},
      {"insert into [T]([sd]) values ('2079-06-06 23:59:29.998')", nullptr},  // rounds down to 23:59
      {"insert into [T]([sd]) values ('2079-06-06 23:59:30')", "smalldatetime"},  // rounds up past the end
      {"select [ID] from [T] where [m] = 'a'", "数据类型 text 和 varchar 在 equal to 运算符中不兼容。"},
      {"select [ID] from [T] where N'a' <> [nm]", "数据类型 nvarchar 和 text 在 not equal to 运算符中不兼容。"},
      {"update [T] set [nm] = '' where ISNULL(nm,'NULL')='NULL'", "在 equal to 运算符中不兼容。"},
      {"select [ID] from [T] where [m] like 'a%' or [nm] is null", nullptr},
  };
  for (const Case& c : cases) {
    try {
      s->Execute(c.sql);
      EXPECT_EQ(c.says, nullptr) << "accepted: " << c.sql.substr(0, 80);
    } catch (const DbError& e) {
      ASSERT_NE(c.says, nullptr) << c.sql.substr(0, 80) << " → " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.sql.substr(0, 80) << " → " << e.what();
    }
  }
  try {
    s->InsertRow("T", {}, {{"d", Variant(vt::db::DateTime::FromParts(1700, 1, 1))}});
    ADD_FAILURE() << "a date of 1700 was stored";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("转换为数据类型 datetime 时出现算术溢出错误"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Rows(*s, "select count(*) from [T] where [d] < '1753-01-02' or [d] > '9999-12-30'")[0][0],
            Variant(std::int64_t{2}));

  // A varchar keeps what the Chinese code page holds; the rest becomes '?'. An empty text is 1900-01-01.
  s->Execute("delete from [T]");
  s->Execute("insert into [T]([v], [nv], [d]) values (N'甲a😀éą', N'甲a😀éą', '')");
  s->InsertRow("T", {}, {{"v", Variant("乙\u0101")}, {"d", Variant(" ")}});
  auto rows = Rows(*s, "select [v], [nv], [d], CAST('' AS datetime) from [T] order by [ID]");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Variant("甲a?é?"));
  EXPECT_EQ(rows[0][1], Variant("甲a😀éą"));
  EXPECT_EQ(rows[0][2], Variant(vt::db::DateTime::FromParts(1900, 1, 1)));
  EXPECT_EQ(rows[0][3], Variant(vt::db::DateTime::FromParts(1900, 1, 1)));
  EXPECT_EQ(rows[1][0], Variant("乙ā"));
  EXPECT_EQ(rows[1][2], Variant(vt::db::DateTime::FromParts(1900, 1, 1)));

  // smalldatetime keeps whole minutes, however the value arrives.
  s->Execute("delete from [T]");
  s->Execute("insert into [T]([sd]) values ('2024-05-06 10:20:29.998')");
  s->InsertRow("T", {}, {{"sd", Variant(vt::db::DateTime::FromParts(2024, 5, 6, 10, 20, 30))}});
  rows = Rows(*s, "select [sd], CAST('2024-05-06 23:59:45' AS smalldatetime) from [T] order by [ID]");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Variant(vt::db::DateTime::FromParts(2024, 5, 6, 10, 20, 0)));
  EXPECT_EQ(rows[1][0], Variant(vt::db::DateTime::FromParts(2024, 5, 6, 10, 21, 0)));
  EXPECT_EQ(rows[0][1], Variant(vt::db::DateTime::FromParts(2024, 5, 7, 0, 0, 0)));
}

// Jet names hold at most 64 characters, counted as characters.
TEST_F(EmbeddedTest, AccessNamesHoldSixtyFourCharacters) {
  auto a = NewAccess();
  const std::string name64 = "表" + std::string(63, 'x'), name65 = "表" + std::string(64, 'x');
  a->Execute("CREATE TABLE [" + name64 + "]([" + name64 + "] Long)");
  for (const std::string& sql : {"CREATE TABLE [" + name65 + "]([a] Long)", "CREATE TABLE [t]([" + name65 + "] Long)",
                                 "ALTER TABLE [" + name64 + "] ADD [" + name65 + "] Long"}) {
    EXPECT_NE(Message([&] { a->Execute(sql); }).find("不是有效的名称"), std::string::npos) << sql;
  }
}

TEST_F(EmbeddedTest, IdentityInsertTakesExplicitKeysForOneTableAtATime) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [T]([ID] int IDENTITY(1,1) PRIMARY KEY, [n] int)");
  s->Execute("CREATE TABLE [U]([ID] bigint IDENTITY NOT NULL PRIMARY KEY, [n] int)");
  s->Execute("CREATE TABLE [Plain]([n] int)");
  s->Execute("SET IDENTITY_INSERT [T] ON");
  s->Execute("insert into [T]([ID], [n]) values (7, 1)");
  s->InsertRow("T", {}, {{"ID", Variant(std::int64_t{3})}, {"n", Variant(std::int64_t{2})}});
  struct Case {
    const char* sql;
    const char* says;
  } refused[] = {
      {"insert into [T]([n]) values (5)", "必须为表 'T' 中的标识列指定显式值"},
      {"insert into [T] values (9, 5)", "仅当使用了列列表并且 IDENTITY_INSERT 为 ON 时"},
      {"set identity_insert [U] on", "表 'T' 的 IDENTITY_INSERT 已为 ON。无法对表 'U' 执行 SET 操作。"},
      {"insert into [U]([ID], [n]) values (1, 1)", "当 IDENTITY_INSERT 设置为 OFF 时"},
      {"SET IDENTITY_INSERT [Plain] ON", "表 'Plain' 没有标识属性。无法执行 SET 操作。"},
      {"SET IDENTITY_INSERT [Missing] ON", "对象名 'Missing' 无效"},
      {"SET IDENTITY_INSERT [T] MAYBE", "ON 或 OFF"},
  };
  for (const Case& c : refused) {
    try {
      s->Execute(c.sql);
      ADD_FAILURE() << "accepted: " << c.sql;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.sql << " → " << e.what();
    }
  }
  EXPECT_THROW(s->InsertRow("T", {}, {{"n", Variant(std::int64_t{4})}}), DbError);
  // OFF again: the server numbers the rows, after the largest key given.
  s->Execute("SET IDENTITY_INSERT [T] OFF");
  s->Execute("insert into [T]([n]) values (3)");
  EXPECT_THROW(s->Execute("insert into [T]([ID], [n]) values (20, 4)"), DbError);
  EXPECT_EQ(Rows(*s, "select [ID], [n] from [T] order by [ID]"),
            (std::vector<std::vector<Variant>>{{Variant(std::int64_t{3}), Variant(std::int64_t{2})},
                                               {Variant(std::int64_t{7}), Variant(std::int64_t{1})},
                                               {Variant(std::int64_t{8}), Variant(std::int64_t{3})}}));
  // Another table may take its turn now; Access has no such statement and takes Counter values as given.
  s->Execute("SET IDENTITY_INSERT [U] ON; insert into [U]([ID], [n]) values (100, 1); SET IDENTITY_INSERT [U] OFF");
  s->Execute("insert into [U]([n]) values (2)");
  EXPECT_EQ(Rows(*s, "select max([ID]) from [U]")[0][0], Variant(std::int64_t{101}));
  auto a = NewAccess();
  a->Execute("CREATE TABLE [T]([ID] Counter PRIMARY KEY, [n] Long)");
  EXPECT_THROW(a->Execute("SET IDENTITY_INSERT [T] ON"), DbError);
  a->Execute("insert into [T]([ID], [n]) values (40, 1)");
  a->Execute("insert into [T]([n]) values (2)");
  EXPECT_EQ(Rows(*a, "select max([ID]) from [T]")[0][0], Variant(std::int64_t{41}));
}

TEST_F(EmbeddedTest, InsertRowRefusesValuesOfTheWrongTypeAndKeepsTheTableAsItWas) {
  auto s = NewAccess();
  s->Execute("CREATE TABLE [T]([ID] Counter PRIMARY KEY, [n] Short, [d] DateTime, [b] YesNo, [m] Currency)");
  auto cols = s->Open("select Top 1 * from [T]")->Columns();
  EXPECT_THROW(s->InsertRow("T", cols, {{"n", Variant("abc")}}), DbError);
  EXPECT_THROW(s->InsertRow("T", cols, {{"n", Variant(40000)}}), DbError);
  EXPECT_THROW(s->InsertRow("T", cols, {{"d", Variant("31/31/2024")}}), DbError);
  EXPECT_THROW(s->InsertRow("T", cols, {{"nope", Variant(1)}}), DbError);
  EXPECT_EQ(s->Open("select * from [T]")->RecordCount(), 0);
  auto row = s->InsertRow("T", cols, {{"n", Variant("12")}, {"d", Variant("2024-02-29 10:00")}, {"b", Variant(true)}, {"m", Variant(12.345)}});
  EXPECT_EQ(row[1], Variant(std::int64_t{12}));
  EXPECT_EQ(row[2], Variant(DateTime::FromParts(2024, 2, 29, 10, 0, 0)));
  EXPECT_EQ(row[3], Variant(true));
  EXPECT_EQ(row[4], Variant(Currency{123450}));
  // True is stored as Jet stores it, so comparisons with True and -1 find it.
  EXPECT_EQ(Rows(*s, "select [ID] from [T] where [b] = True").size(), 1u);
  EXPECT_EQ(Rows(*s, "select [ID] from [T] where [b] = -1").size(), 1u);
  EXPECT_EQ(Rows(*s, "select [ID] from [T] where [d] = #2/29/2024 10:00:00#").size(), 1u);
  EXPECT_EQ(Rows(*s, "select [ID] from [T] where [d] between #2024-02-01# and #2024-03-01#").size(), 1u);
}

TEST_F(EmbeddedTest, AccessPasswordsAndMissingFiles) {
  engines::CreateAccessDatabase(Path("locked.mdb"), "秘密 pass");
  engines::CreateAccessDatabase(Path("open.mdb"), "");
  auto cs = [&](const std::string& file, const std::string& pw) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path(file) +
           ";Persist Security Info=False;Jet OLEDB:Database Password=" + ConnectionString::QuoteValue(pw);
  };
  EXPECT_NO_THROW(Connect("Microsoft.Jet.OLEDB.4.0", cs("locked.mdb", "秘密 pass")));
  try {
    Connect("Microsoft.Jet.OLEDB.4.0", cs("locked.mdb", "wrong"));
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("不是有效的密码"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
  }
  EXPECT_THROW(Connect("Microsoft.Jet.OLEDB.4.0", cs("locked.mdb", "NULL")), DbError);
  // A file without a password opens with whatever password is given.
  EXPECT_NO_THROW(Connect("Microsoft.Jet.OLEDB.4.0", cs("open.mdb", "NULL")));
  try {
    Connect("Microsoft.Jet.OLEDB.4.0", cs("none.mdb", ""));
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("找不到文件"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("none.mdb")));
  // A file that is not one of ours is refused, not changed.
  {
    std::ofstream f(Path("junk.mdb"));
    f << "Standard Jet DB not really";
  }
  EXPECT_THROW(Connect("Microsoft.Jet.OLEDB.4.0", cs("junk.mdb", "")), DbError);
  EXPECT_THROW(engines::CreateAccessDatabase(Path("open.mdb"), ""), DbError);
}

TEST_F(EmbeddedTest, SqlServerServersDatabasesAndLogins) {
  engines::CreateSqlServer(settings_.sqlServerRoot, "localhost");
  EXPECT_THROW(engines::CreateSqlServer(settings_.sqlServerRoot, "(LOCAL)"), DbError);
  engines::AddSqlLogin(settings_.sqlServerRoot, ".", "sa", "s3cret;'x");
  auto cs = [](const std::string& server, const std::string& db, const std::string& login) {
    return "Provider=SQLOLEDB.1;" + login + ";Initial Catalog=" + db + ";Data Source=" + server;
  };
  const std::string integrated = "Integrated Security=SSPI;Persist Security Info=False";
  for (const char* alias : {"(local)", ".", "localhost", "127.0.0.1", "LocalHost"}) {
    EXPECT_NO_THROW(Connect("SQLOLEDB.1", cs(alias, "pubs", integrated))) << alias;
  }
  EXPECT_NO_THROW(Connect("SQLOLEDB.1", cs("(local)", "master", "Password=\"s3cret;'x\";Persist Security Info=True;User ID=SA")));
  struct Case {
    std::string cs;
    const char* says;
  } cases[] = {
      {cs("(local)", "pubs", "Password=bad;User ID=sa"), "用户 'sa' 登录失败"},
      {cs("(local)", "pubs", "Password=s3cret;User ID=nobody"), "用户 'nobody' 登录失败"},
      {cs("(local)", "pubs", "User ID=sa"), "用户 'sa' 登录失败"},
      {cs("elsewhere", "pubs", integrated), "SQL Server 不存在或拒绝访问"},
      {cs("..", "pubs", integrated), "SQL Server 不存在或拒绝访问"},
      {cs("../servers/(local)", "pubs", integrated), "SQL Server 不存在或拒绝访问"},
      {cs("(local)", "人事", integrated), "无法打开登录所请求的数据库 '人事'"},
      {cs("(local)", "../x", integrated), "无法打开登录所请求的数据库"},
  };
  for (const Case& c : cases) {
    try {
      Connect("SQLOLEDB.1", c.cs);
      ADD_FAILURE() << c.cs;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
  }
  auto pubs = Connect("SQLOLEDB.1", cs("(local)", "pubs", integrated));
  pubs->Execute("CREATE DATABASE [人事]");
  EXPECT_THROW(pubs->Execute("CREATE DATABASE [人事]"), DbError);
  EXPECT_THROW(pubs->Execute("CREATE DATABASE [../evil]"), DbError);
  auto hr = Connect("SQLOLEDB.1", cs("(local)", "人事", integrated));
  EXPECT_TRUE(hr->Tables().empty());
  // The login's password is kept only as a hash.
  std::ifstream master(std::filesystem::path(settings_.sqlServerRoot) / "(local)" / "master.sqlite", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(master)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
}

TEST_F(EmbeddedTest, SysobjectsObjectIdAndStoredRoutines) {
  auto s = NewSqlServer();
  const char* existence = "SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID('VT_TOPY_SHORT'))";
  auto count = [&](const char* sql) { return Rows(*s, sql)[0][0]; };
  EXPECT_EQ(count(existence), Variant(std::int64_t{0}));
  EXPECT_EQ(Kinds(*s, existence), (std::vector<std::string>{"TIntegerField"}));
  s->Execute(
      "CREATE function [dbo].[VT_TOPY_SHORT](@str nvarchar(4000))\r\nreturns nvarchar(4000)\r\nas\r\nbegin\r\n"
      "declare @word nchar(1); set @word = N'吖'; return ''\r\nend");
  EXPECT_EQ(count(existence), Variant(std::int64_t{1}));
  EXPECT_EQ(count("select count(*) from sysobjects where id = object_id(N'[dbo].[vt_topy_short]') and xtype = 'FN'"),
            Variant(std::int64_t{1}));
  EXPECT_THROW(s->Execute("CREATE FUNCTION [dbo].[VT_TOPY_SHORT]() returns int as begin return 1 end"), DbError);
  s->Execute("CREATE PROCEDURE VT_BACKUP_CMD @db nvarchar(100) AS BACKUP DATABASE @db TO DISK = 'x'");
  EXPECT_EQ(count("SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID('VT_BACKUP_CMD'))"), Variant(std::int64_t{1}));
  // Routines are not tables.
  EXPECT_TRUE(s->Tables().empty());
  // The pinyin function runs natively once created; one without a native body fails clearly.
  EXPECT_EQ(Rows(*s, "select dbo.VT_TOPY_SHORT(N'重庆')")[0][0], Variant("CQ"));
  s->Execute("CREATE FUNCTION [dbo].[VT_TOPY_ALL](@str nvarchar(4000)) returns nvarchar(4000) as begin return @str end");
  EXPECT_THROW(s->Open("select dbo.VT_TOPY_ALL(N'重庆')"), DbError);
  s->Execute("CREATE TABLE [T]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT__T_ID] PRIMARY KEY)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sysobjects WHERE ID = OBJECT_ID('VT__T_ID') AND xtype = 'PK'"), Variant(std::int64_t{1}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sysobjects WHERE name = 't' AND xtype = 'U'"), Variant(std::int64_t{1}));
}

TEST_F(EmbeddedTest, LiteralsAndConditionsOfBothDialects) {
  struct Case {
    const char* where;
    int count;  // rows of the five that match
  };
  // Rows: (1,'Apple',2024-01-05,-1), (2,'apple pie',2023-12-31,0), (3,'Ba_na',NULL,0), (4,NULL,2024-02-01,-1), (5,'它''s',2024-01-05 12:00,0)
  const Case access[] = {
      {"[n] = 1", 1},
      {"[s] = \"APPLE\"", 1},
      {"[s] = 'apple'", 1},
      {"[s] like 'app%'", 2},
      {"[s] like 'B[a-c]_na'", 1},
      {"[s] like 'B[!x]%'", 1},
      {"[s] not like 'a%'", 2},
      {"[s] is null", 1},
      {"not [s] is null", 4},
      {"[s] is not null and [n] > 2", 2},
      {"[d] = #1/5/2024#", 1},
      {"[d] >= #2024-01-05# and [d] < #2024-01-06#", 2},
      {"[d] between #2023-12-31# and #2024-01-05 23:59:59#", 3},
      {"[b] = True", 2},
      {"[b] = False or [n] in (1, 2)", 4},
      {"[b]", 2},
      {"[n] not in (1, 2, 3)", 2},
      {"[n] <> 3 and not ([n] = 4 or [n] = 5)", 2},
      {"[n] between 2 and 4", 3},
      {"[s] = '它''s'", 1},
      {"[s] = \"它's\"", 1},
      {"[n] + 1 = 3", 1},
      {"[n] / 2 = 1.5", 1},
      {"[n] \\ 2 = 1", 2},
      {"[n] mod 2 = 0", 2},
      {"[s] & 'x' = 'Applex'", 1},
      {"isnull([s])", 1},
      {"[d] > now()", 0},
      {"len([s]) = 9", 1},
      {"ucase([s]) = 'APPLE PIE'", 1},
  };
  const Case sqlServer[] = {
      {"[n] = 1", 1},
      {"[s] = 'APPLE'", 1},
      {"[s] = N'apple'", 1},
      {"\"s\" = 'apple'", 1},
      {"[s] like 'app%'", 2},
      {"[s] like 'B[a-c]_na'", 1},
      {"[s] like 'B[^x]%'", 1},
      {"[s] like '%[_]%'", 1},
      {"[s] like '%\\_%' escape '\\'", 1},
      {"[s] is null", 1},
      {"[d] = '2024-01-05'", 1},
      {"[d] >= '20240105' and [d] < '2024/01/06'", 2},
      {"[b] = 1", 2},
      {"[b] = 0 or [n] in (1, 2)", 4},
      {"[n] != 3 and [n] !> 4", 3},
      {"[n] = '2'", 1},
      {"[n] / 2 = 1", 2},
      {"[n] % 2 = 0", 2},
      {"isnull([s], 'none') = 'NONE'", 1},
      {"[s] + 'x' = 'applex'", 1},
      {"len([s]) = 9", 1},
      {"upper([s]) = 'APPLE PIE'", 1},
      {"[d] < getdate()", 4},
      {"exists (select * from [T] x where x.[n] = [T].[n] + 1)", 4},
      {"[n] in (select [n] from [T] where [b] = 1)", 2},
      {"[n] = (select max([n]) from [T])", 1},
      {"case when [n] > 3 then 1 else 0 end = 1", 2},
      {"case [n] when 1 then 'a' when 2 then 'b' end = 'B'", 1},
  };
  for (int engine = 0; engine < 2; ++engine) {
    auto s = engine ? NewSqlServer() : NewAccess();
    s->Execute(engine ? "CREATE TABLE [T]([n] int, [s] nvarchar(20), [d] datetime, [b] bit)"
                      : "CREATE TABLE [T]([n] Long, [s] Text(20), [d] DateTime, [b] YesNo)");
    if (engine) {
      s->Execute("insert into [T] values (1, 'Apple', '2024-01-05', 1), (2, N'apple pie', '2023-12-31', 0),"
                 " (3, 'Ba_na', NULL, 0), (4, NULL, '2024-02-01', 1), (5, N'它''s', '2024-01-05 12:00', 0)");
    } else {
      s->Execute("insert into [T] values (1, 'Apple', #2024-01-05#, True)");
      s->Execute("insert into [T] values (2, \"apple pie\", #12/31/2023#, False)");
      s->Execute("insert into [T] values (3, 'Ba_na', Null, 0)");
      s->Execute("insert into [T] values (4, Null, #2024-02-01#, -1)");
      s->Execute("insert into [T] values (5, '它''s', #2024-01-05 12:00:00#, No)");
    }
    const Case* begin = engine ? std::begin(sqlServer) : std::begin(access);
    const Case* end = engine ? std::end(sqlServer) : std::end(access);
    for (const Case* c = begin; c != end; ++c) {
      try {
        EXPECT_EQ(Rows(*s, std::string("select * from [T] where ") + c->where).size(), static_cast<std::size_t>(c->count))
            << (engine ? "SQL Server: " : "Access: ") << c->where;
      } catch (const DbError& e) {
        ADD_FAILURE() << (engine ? "SQL Server: " : "Access: ") << c->where << " → " << e.what();
      }
    }
    // TOP, aliases and ORDER BY on both.
    auto rows = Rows(*s, "select top 2 [n] as [编号], [s] 名称 from [T] order by [d] desc, [n]");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Variant(std::int64_t{4}));
    EXPECT_EQ(rows[1][0], Variant(std::int64_t{5}));
    auto cur = s->Open("select [n] as [编号], [s] 名称, [n] * 2 from [T]");
    EXPECT_EQ(cur->Columns()[0].name, "编号");
    EXPECT_EQ(cur->Columns()[1].name, "名称");
    EXPECT_EQ(cur->Columns()[2].name, engine ? "" : "Expr1000");
    EXPECT_EQ(s->Execute("update [T] set [s] = 'z', [n] = [n] + 10 where [n] >= 4"), 2);
    EXPECT_EQ(Rows(*s, "select * from [T] where [n] > 10 and [s] = 'Z'").size(), 2u);
    EXPECT_EQ(s->Execute("delete from [T] where [n] > 10"), 2);
    EXPECT_EQ(Rows(*s, "select count(*), sum([n]), max([s]) from [T]")[0],
              (std::vector<Variant>{Variant(std::int64_t{3}), Variant(std::int64_t{6}), Variant("Ba_na")}));
  }
}

// The statements of the DDL builder and the column maintenance, with the rows they leave.
TEST_F(EmbeddedTest, SchemaServiceStatementsOnSqlServer) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [T]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT__T_ID] PRIMARY KEY)");
  s->Execute("ALTER TABLE [T] ADD [AddDateTime] DateTime CONSTRAINT [VT__T_AddDateTime] Default( (GetDate()) )");
  s->Execute("ALTER TABLE [T] ADD [AddOperator] Varchar(50) CONSTRAINT [VT__T_AddOperator] Default('')");
  s->Execute("insert into [T] default values");  // a row that exists before the next columns
  const char* statements[] = {
      "Alter Table [T] Add [c] Varchar( 20 ) CONSTRAINT [VT__T_c] Default( 'x' )",
      "Alter Table [T] Add [m] NText CONSTRAINT [VT__T_m] Default( '' )",
      "Alter Table [T] Add [i] Integer CONSTRAINT [VT__T_i] Default( 5)",
      "Alter Table [T] Add [f] Float CONSTRAINT [VT__T_f] Default( 0.00)",
      "Alter Table [T] Add [mo] money CONSTRAINT [VT__T_mo] Default( 2.5)",
      "Alter Table [T] Add [b] Bit CONSTRAINT [VT__T_b] Default( 1 )",
      "Alter Table [T] Add [p_IMAGEPATH] Varchar( 255 ) CONSTRAINT [VT__T_p_IMAGEPATH] Default(''),[p_IMAGEOLE] Image",
      "Alter Table [T] Add [计算公式(ACCESS)] ntext CONSTRAINT VT_数据表项目_计算公式_ACCESS_ Default('')",
      "Alter Table [T] Add [d] DateTime Default('2024-01-01')",
      "Alter Table [T] Add [xPATH] Varchar(255) CONSTRAINT VT_T_xPATH Default(''),[xOLE] Image",
      "Alter Table [T] Add [n] Integer CONSTRAINT VT_T_n Default(0)",
  };
  ExecuteEach(*s, statements);
  auto cols = s->Open("select Top 1 * from [T]")->Columns();
  auto row = s->InsertRow("T", cols, {});
  std::vector<Variant> expected = {Variant(std::int64_t{2}), Variant(DateTime::FromParts(2024, 6, 15, 9, 30, 0)), Variant(""),
                                   Variant("x"), Variant(""), Variant(std::int64_t{5}), Variant(0.0), Variant(Currency{25000}),
                                   Variant(true), Variant(""), Variant(), Variant(""), Variant(DateTime::FromParts(2024, 1, 1)),
                                   Variant(""), Variant(), Variant(std::int64_t{0})};
  EXPECT_EQ(row, expected);
  // The row that was there gets nulls in the new columns, and the null fills set them.
  s->Execute("Update [T] set [c]='y' Where ISNULL(c,'NULL')='NULL'");
  s->Execute("Update [T] set [i]=0 Where ISNULL(i,-88888)=-88888");
  s->Execute("Update [T] set [d]='2024-02-03' Where ISNULL(d,'2024-02-03')='2024-02-03'");
  s->Execute("Update [T] set [b]=0 Where ISNULL(b,0)=0");
  s->Execute("Update [T] Set [AddDateTime] = (GetDate()) Where [ID] = 1");
  auto first = Rows(*s, "select [c], [i], [d], [b], [AddDateTime] from [T] where [ID] = 1")[0];
  EXPECT_EQ(first, (std::vector<Variant>{Variant("y"), Variant(std::int64_t{0}), Variant(DateTime::FromParts(2024, 2, 3)),
                                         Variant(false), Variant(DateTime::FromParts(2024, 6, 15, 9, 30, 0))}));
  EXPECT_EQ(Rows(*s, "select [c] from [T] where [ID] = 2")[0][0], Variant("x"));
  // An auto-number key added to a table that has rows numbers them.
  s->Execute("CREATE TABLE [U]([名称] varchar(10))");
  s->Execute("insert into [U] values ('a'), ('b')");
  s->Execute("Alter Table [U] Add [自动] BigInt IDENTITY NOT NULL CONSTRAINT [VT__U_自动] PRIMARY KEY");
  EXPECT_EQ(Rows(*s, "select [自动] from [U] where [名称] = 'b'")[0][0], Variant(std::int64_t{2}));
  EXPECT_THROW(s->Execute("Alter Table [U] Add [又一个] BigInt IDENTITY NOT NULL"), DbError);
  EXPECT_THROW(s->Execute("Alter Table [U] Add [k2] int NOT NULL"), DbError);  // rows exist, no default
  EXPECT_EQ(s->Columns("U"), (std::vector<std::string>{"名称", "自动"}));
  // A unique constraint added later holds through the next rebuild.
  s->Execute("ALTER TABLE [U] ADD CONSTRAINT [UQ_U_名称] UNIQUE ([名称])");
  EXPECT_THROW(s->Execute("insert into [U]([名称]) values ('A')"), DbError);
  s->Execute("ALTER TABLE [U] ADD [k3] int NOT NULL CONSTRAINT [DF_U_k3] DEFAULT 3");
  EXPECT_THROW(s->Execute("insert into [U]([名称]) values ('b')"), DbError);
  s->Execute("insert into [U]([名称]) values ('c')");
  EXPECT_EQ(Rows(*s, "select [自动], [k3] from [U] where [名称] = 'c'")[0],
            (std::vector<Variant>{Variant(std::int64_t{3}), Variant(std::int64_t{3})}));
  s->Execute("CREATE TABLE [S]([ID] int IDENTITY(100, 1) NOT NULL, [v] int)");
  s->Execute("insert into [S]([v]) values (1)");
  EXPECT_EQ(Rows(*s, "select [ID] from [S]")[0][0], Variant(std::int64_t{100}));
  EXPECT_THROW(s->Execute("CREATE TABLE [S2]([ID] int IDENTITY(1, 2))"), DbError);
  s->Execute("Drop Table [S]");
  s->Execute("Drop Table [U]");
  EXPECT_EQ(s->Tables(), (std::vector<std::string>{"T"}));
  EXPECT_THROW(s->Execute("Drop Table [U]"), DbError);
  // The constraint names of a dropped table are free again.
  s->Execute("CREATE TABLE [U]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT__U_自动] PRIMARY KEY)");
}

TEST_F(EmbeddedTest, SchemaServiceStatementsOnAccess) {
  auto s = NewAccess();
  s->Execute("CREATE TABLE [T]([ID] Counter PRIMARY KEY)");
  s->Execute("ALTER TABLE [T] ADD [AddDateTime] DateTime Default now()");
  s->Execute("ALTER TABLE [T] ADD [AddOperator] Varchar(50) Default \"\"");
  s->Execute("insert into [T]([AddOperator]) values ('old')");
  const char* statements[] = {
      "Alter Table [T] Add [c] nVarchar( 20 ) Default \"x\"",
      "Alter Table [T] Add [m] Memo Default \"\"",
      "Alter Table [T] Add [i] Integer Default 5",
      "Alter Table [T] Add [f] Double Default 0.00",
      "Alter Table [T] Add [mo] Money Default 2.5",
      "Alter Table [T] Add [dd] DateTime Default date()",
      "Alter Table [T] Add [tt] DateTime Default time()",
      "Alter Table [T] Add [b] logical Default True",
      "Alter Table [T] Add [p_IMAGEPATH] Varchar( 255 ) Default \"\",[p_IMAGEOLE] Image",
      "Alter Table [T] Add [d] DateTime Default #2024-01-01#",
      "Alter Table [T] Add [b2] logical Default true",
      "Alter Table [T] Add [v] Varchar(255) Default ''",
  };
  ExecuteEach(*s, statements);
  auto cols = s->Open("select Top 1 * from [T]")->Columns();
  auto row = s->InsertRow("T", cols, {});
  std::vector<Variant> expected = {Variant(std::int64_t{2}), Variant(DateTime::FromParts(2024, 6, 15, 9, 30, 0)), Variant(""),
                                   Variant("x"), Variant(""), Variant(std::int64_t{5}), Variant(0.0), Variant(Currency{25000}),
                                   Variant(DateTime::FromParts(2024, 6, 15)), Variant(DateTime::FromParts(1899, 12, 30, 9, 30, 0)),
                                   Variant(true), Variant(""), Variant(), Variant(DateTime::FromParts(2024, 1, 1)), Variant(true),
                                   Variant("")};
  EXPECT_EQ(row, expected);
  s->Execute("Update [T] set [c]=\"y\" Where ISNULL(c)");
  s->Execute("Update [T] set [b]=false Where ISNULL(b)");
  s->Execute("Update [T] Set [d] = #2024-02-03# Where [ID] = 1");
  s->Execute("Update [T] Set [AddDateTime] = now()");
  auto first = Rows(*s, "select [c], [b], [d], [AddOperator] from [T] where [ID] = 1")[0];
  EXPECT_EQ(first, (std::vector<Variant>{Variant("y"), Variant(false), Variant(DateTime::FromParts(2024, 2, 3)), Variant("old")}));
  s->Execute("CREATE TABLE [T2]([名称] Text(10))");
  s->Execute("insert into [T2] values ('a')");
  s->Execute("Alter Table [T2] Add [ID] Counter PRIMARY KEY");
  EXPECT_EQ(Rows(*s, "select [ID], [名称] from [T2]")[0][0], Variant(std::int64_t{1}));
  EXPECT_EQ(s->Columns("T2"), (std::vector<std::string>{"名称", "ID"}));
}

// Inputs found by fuzzing: long chains of & and deeply repeated operands.
TEST_F(EmbeddedTest, LongChainsStayLinearAndRunawayNestingIsRefused) {
  auto a = NewAccess();
  a->Execute("CREATE TABLE [T]([s] Text(10), [n] Long)");
  a->Execute("insert into [T] values ('x', Null)");
  std::string chain = "[s]";
  std::string expected = "x";
  for (int i = 0; i < 300; ++i) {
    chain += " & " + std::to_string(i % 10);
    expected += std::to_string(i % 10);
  }
  EXPECT_EQ(Rows(*a, "select " + chain + " from [T]")[0][0], Variant(expected));
  EXPECT_EQ(Rows(*a, "select [n] & [n], [s] & [n], [n] & 1 from [T]")[0],
            (std::vector<Variant>{Variant(), Variant("x"), Variant("1")}));
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [T]([n] int)");
  std::string nested = "[n]";
  for (int i = 0; i < 40; ++i) nested = "nullif(" + nested + ", 1)";
  try {
    s->Open("select " + nested + " from [T]");
    ADD_FAILURE() << "accepted";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("太复杂"), std::string::npos) << e.what();
  }
}

// A failed statement inside a transaction normally undoes only itself. When SQLite has undone the whole
// transaction (a full disk, an I/O error), the error says so and the connection is out of the transaction.
TEST_F(EmbeddedTest, AFailureThatEndedTheTransactionSaysSo) {
  engines::SqliteDb db(Path("lost.sqlite"), true);
  db.Exec("CREATE TABLE t(k INTEGER PRIMARY KEY)");
  db.Begin();
  db.Run("INSERT INTO t VALUES (1)");
  try {
    db.Run("INSERT INTO t VALUES (1)");
    ADD_FAILURE() << "a duplicate key went in";
  } catch (const TransactionLost&) {
    ADD_FAILURE() << "a statement-level failure is not a lost transaction";
  } catch (const DbError&) {
  }
  EXPECT_TRUE(db.InTransaction());
  // What SQLite does on such an error, done by hand.
  sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  EXPECT_THROW(db.Run("INSERT INTO t VALUES ('x')"), TransactionLost);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_THROW(db.Commit(), DbError);
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM t").AsInt(), 0);
}

namespace vt::db::testing {
namespace {

// A database written when money was kept as a double is brought to ten-thousandths the first time it is
// opened: values and views read as before, and a copy that cannot be written says why instead of misreading.
TEST_F(EmbeddedTest, MoneyKeptAsADoubleIsUpgradedOnceOnOpen) {
  {
    auto s = NewSqlServer("old");
    s->Execute("CREATE TABLE [m]([k] int, [v] money, [n] nvarchar(5))");
    s->Execute("CREATE VIEW [vv] AS SELECT [k], [v] + 1 AS [w] FROM [m]");
  }
  const std::string file = (std::filesystem::path(settings_.sqlServerRoot) / "(local)" / "old.sqlite").string();
  {
    // The layout and the view text of that time.
    engines::SqliteDb db(file, false);
    db.Exec(
        "DROP VIEW \"vv\"; DROP TABLE \"m\"; CREATE TABLE \"m\" (\"k\" INT, \"v\" REAL, \"n\" TEXT COLLATE NOCASE) STRICT;"
        "INSERT INTO \"m\" VALUES (1, 12.5, 'a'), (2, -98765.4321, 'b'), (3, NULL, 'c');"
        "CREATE VIEW \"vv\" AS SELECT \"t0\".\"k\" AS \"k\", (\"t0\".\"v\" + 1) AS \"w\" FROM \"m\" AS \"t0\";"
        "UPDATE vt$meta SET value = 1 WHERE key = 'format'");
  }
  const std::string cs = "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=old;Data Source=(local)";
  for (int open = 0; open < 2; ++open) {
    auto s = Connect("SQLOLEDB.1", cs);
    auto rows = Rows(*s, "SELECT [v], [n] FROM [m] ORDER BY [k]");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].AsText(), "12.5");
    EXPECT_EQ(rows[1][0].AsText(), "-98765.4321");
    EXPECT_TRUE(rows[2][0].IsNull());
    EXPECT_EQ(rows[1][1].AsText(), "b");
    auto view = Rows(*s, "SELECT [w] FROM [vv] ORDER BY [k]");
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[0][0].AsText(), "13.5");
    EXPECT_EQ(view[1][0].AsText(), "-98764.4321");
  }
  {
    engines::SqliteDb db(file, false);
    EXPECT_EQ(db.Scalar("SELECT value FROM vt$meta WHERE key = 'format'").AsInt(), 3);
    EXPECT_EQ(db.Scalar("SELECT typeof(\"v\") FROM \"m\" WHERE \"k\" = 1").AsText(), "integer");
  }
  if (::geteuid() != 0) {  // root writes whatever the permissions say
    engines::SqliteDb(file, false).Exec("UPDATE vt$meta SET value = 1 WHERE key = 'format'");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    try {
      Connect("SQLOLEDB.1", cs);
      ADD_FAILURE() << "an old file that cannot be written was opened";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("旧的格式"), std::string::npos) << e.what();
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
}

// A file that an earlier build left with a column SQLite has and the catalog lacks (two processes altered
// one table at once) is repaired when it opens: the table is rebuilt from its catalog, its rows kept, and
// the column can be added again. A column only the catalog has is refused clearly.
TEST_F(EmbeddedTest, ACatalogThatLostAColumnIsRepairedOnOpen) {
  for (const bool access : {false, true}) {
    SCOPED_TRACE(access ? "access" : "sqlserver");
    std::unique_ptr<Session> s = access ? NewAccess("lost.mdb") : NewSqlServer("lost");
    const std::string file = access ? Path("lost.mdb") : (dir_ / "servers" / "(local)" / "lost.sqlite").string();
    s->Execute(access ? "CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)"
                      : "CREATE TABLE [T] ([ID] int IDENTITY(1,1) PRIMARY KEY, [N] int NULL)");
    s->Execute("INSERT INTO [T] ([N]) VALUES (1)");
    s->Execute("INSERT INTO [T] ([N]) VALUES (2)");
    s.reset();
    engines::SqliteDb(file, false).Exec("ALTER TABLE \"T\" ADD COLUMN \"备注\" TEXT");


    s = access ? Connect("Microsoft.Jet.OLEDB.4.0", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file)
               : Connect("SQLOLEDB.1", "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=lost;Data Source=(local)");
    EXPECT_EQ(engines::SqliteDb(file, false).Scalar("SELECT count(*) FROM pragma_table_info('T')").AsInt(), 2);
    s->Execute(access ? "ALTER TABLE [T] ADD [备注] Text(20)" : "ALTER TABLE [T] ADD [备注] nvarchar(20) NULL");
    s->Execute("INSERT INTO [T] ([N], [备注]) VALUES (3, '新')");
    auto rows = Rows(*s, "SELECT [ID], [N], [备注] FROM [T] ORDER BY [ID]");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1].AsInt(), 1);
    EXPECT_TRUE(rows[1][2].IsNull());
    EXPECT_EQ(rows[2][0].AsInt(), 3);
    EXPECT_EQ(rows[2][2].AsText(), "新");
    s.reset();

    // The other way round cannot be repaired: the data is not there.
    {
      engines::SqliteDb db(file, false);
      db.Exec("ALTER TABLE \"T\" DROP COLUMN \"备注\"");
    }
    try {
      s = access ? Connect("Microsoft.Jet.OLEDB.4.0", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file)
                 : Connect("SQLOLEDB.1", "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=lost;Data Source=(local)");
      ADD_FAILURE() << "a catalog column without its data was accepted";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("'备注' 在目录中有而表中没有"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vt::db::testing

// Keys, indexes and relationships: both dialects accept the same statements and enforce them.
TEST_F(EmbeddedTest, IndexesAndForeignKeysAreEnforcedAndReadBack) {
  for (bool access : {false, true}) {
    SCOPED_TRACE(access ? "Access" : "SQL Server");
    auto s = access ? NewAccess() : NewSqlServer();
    s->Execute("CREATE TABLE [P]([ID] int NOT NULL, [code] Varchar(10), [name] Varchar(40))");
    s->Execute("CREATE TABLE [C]([ID] int NOT NULL, [pid] int, [code] Varchar(10))");
    ExecuteEach(*s, std::vector<std::string>{"INSERT INTO [P] VALUES (1, 'a', 'x')", "INSERT INTO [P] VALUES (2, 'b', NULL)",
                     "INSERT INTO [C] VALUES (10, 1, 'a')", "INSERT INTO [C] VALUES (11, NULL, 'b')"});
    s->Execute("ALTER TABLE [P] ADD CONSTRAINT [PK_P] PRIMARY KEY ([ID])");
    s->Execute("CREATE UNIQUE INDEX [UX_code] ON [P] ([code] DESC)");
    s->Execute("CREATE INDEX [IX_name] ON [P] ([name], [ID] DESC)");
    EXPECT_NE(Message([&] { s->Execute("INSERT INTO [P] VALUES (3, 'A', NULL)"); }).find("重复的键"), std::string::npos);
    if (access) {
      // A real SQLite index: the planner searches it.
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open_v2(Path("a.mdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(raw, "EXPLAIN QUERY PLAN SELECT \"ID\" FROM \"P\" WHERE \"name\" = 'x'", -1, &st,
                                   nullptr),
                SQLITE_OK);
      std::string plan;
      while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
      sqlite3_finalize(st);
      sqlite3_close(raw);
      EXPECT_NE(plan.find("INDEX vt$ix"), std::string::npos) << plan;
    }
    s->Execute("ALTER TABLE [C] ADD CONSTRAINT [FK_C_P] FOREIGN KEY ([pid]) REFERENCES [P] ([ID]) ON DELETE CASCADE");
    s->Execute("ALTER TABLE [C] ADD CONSTRAINT [FK_C_code] FOREIGN KEY ([code]) REFERENCES [P] ([code])");
    // A key and its reference hold the same type (a counter or identity as the integer it is).
    s->Execute(access ? "CREATE TABLE [K]([ID] Counter PRIMARY KEY)" : "CREATE TABLE [K]([ID] int IDENTITY PRIMARY KEY)");
    s->Execute("CREATE TABLE [R]([k] int, [f] float)");
    s->Execute("ALTER TABLE [R] ADD CONSTRAINT [FK_R_k] FOREIGN KEY ([k]) REFERENCES [K] ([ID])");
    EXPECT_NE(Message([&] { s->Execute("ALTER TABLE [R] ADD CONSTRAINT [FK_R_f] FOREIGN KEY ([f]) REFERENCES [K] ([ID])"); })
                  .find("类型不同"),
              std::string::npos);
    for (const char* refused : {"INSERT INTO [C] VALUES (12, 9, NULL)", "UPDATE [C] SET [code] = 'zz'",
                                "DELETE FROM [P] WHERE [ID] = 2"})  // [C] 11 refers to 'b'
      EXPECT_NE(Message([&] { s->Execute(refused); }).find("违反了 FOREIGN KEY 约束"), std::string::npos) << refused;
    s->Execute("UPDATE [C] SET [code] = NULL WHERE [ID] = 11");
    s->Execute("DELETE FROM [P] WHERE [ID] = 1");  // cascades to [C] 10
    EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [C]")[0][0].AsInt(), 1);
    // The referenced table cannot be dropped or rebuilt under its references.
    EXPECT_NE(Message([&] { s->Execute("DROP TABLE [P]"); }).find("FOREIGN KEY"), std::string::npos);
    EXPECT_NE(Message([&] { s->Execute("ALTER TABLE [P] ALTER COLUMN [code] Varchar(10) NOT NULL"); }).find("外键"),
              std::string::npos);

    TableDesign p = s->Design("p");
    ASSERT_EQ(p.indexes.size(), 3u);
    EXPECT_TRUE(p.indexes[0].primary);
    EXPECT_EQ(p.indexes[0].columns, std::vector<std::string>{"ID"});
    EXPECT_EQ(p.indexes[1].name, "UX_code");
    EXPECT_TRUE(p.indexes[1].unique);
    EXPECT_EQ(p.indexes[1].descending, std::vector<bool>{true});
    EXPECT_EQ(p.indexes[2].columns, (std::vector<std::string>{"name", "ID"}));
    EXPECT_EQ(p.indexes[2].descending, (std::vector<bool>{false, true}));
    EXPECT_FALSE(p.indexes[2].unique);
    TableDesign c = s->Design("C");
    ASSERT_EQ(c.foreignKeys.size(), 2u);
    EXPECT_EQ(c.foreignKeys[0].name, "FK_C_P");
    EXPECT_EQ(c.foreignKeys[0].refTable, "P");
    EXPECT_EQ(c.foreignKeys[0].refColumns, std::vector<std::string>{"ID"});
    EXPECT_TRUE(c.foreignKeys[0].cascadeDelete);
    EXPECT_FALSE(c.foreignKeys[0].cascadeUpdate);
    // Rebuilding the referencing table keeps its keys, indexes and rows.
    s->Execute("CREATE INDEX [IX_pid] ON [C] ([pid])");
    s->Execute("ALTER TABLE [C] ALTER COLUMN [code] Varchar(20)");
    EXPECT_EQ(s->Design("C").indexes.size(), 1u);
    EXPECT_THROW(s->Execute("INSERT INTO [C] VALUES (13, 9, NULL)"), DbError);
    EXPECT_EQ(Rows(*s, "SELECT count(*) FROM [C]")[0][0].AsInt(), 1);
    if (access) {
      // Jet's ALTER COLUMN gives the column a new default; one without DEFAULT keeps it. T-SQL's forms are
      // refused.
      s->Execute("ALTER TABLE [C] ALTER COLUMN [code] Varchar(20) DEFAULT \"x\"");
      s->Execute("ALTER TABLE [C] ALTER COLUMN [code] Varchar(20) DEFAULT \"y\"");
      s->Execute("ALTER TABLE [C] ALTER COLUMN [code] Varchar(30)");
      EXPECT_EQ(s->Design("C").columns[2].defaultText, "\"y\"");
      s->Execute("INSERT INTO [P] VALUES (5, 'y', NULL)");
      s->Execute("INSERT INTO [C]([ID]) VALUES (14)");
      EXPECT_EQ(Rows(*s, "SELECT [code] FROM [C] WHERE [ID] = 14")[0][0], Variant("y"));
      EXPECT_NE(Message([&] { s->Execute("ALTER TABLE [C] ADD CONSTRAINT [D] DEFAULT 1 FOR [pid]"); }).find("此处应为"),
                std::string::npos);
      EXPECT_NE(Message([&] { s->Execute("ALTER TABLE [C] DROP CONSTRAINT [FK_C_P]"); }).find("不支持"),
                std::string::npos);
    }
  }
}

TEST_F(EmbeddedTest, DesignStatementsRefuseWhatTheRowsOrNamesForbid) {
  auto s = NewSqlServer();
  s->Execute("CREATE TABLE [P]([ID] int NOT NULL CONSTRAINT [PK_P] PRIMARY KEY, [code] Varchar(10), [n] Varchar(5), "
             "[d] int CONSTRAINT [DF_d] DEFAULT 1, [e] int DEFAULT 2)");
  s->Execute("CREATE TABLE [C]([ID] int NOT NULL, [pid] int, [code] Varchar(10))");
  s->Execute("INSERT INTO [P]([ID], [code], [n]) VALUES (1, 'a', NULL), (2, 'a', 'abc')");
  s->Execute("INSERT INTO [C] VALUES (10, 1, 'q'), (11, 7, 'r')");
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"CREATE UNIQUE INDEX [UX] ON [P] ([code])", "code = a"},
      {"CREATE INDEX [PK_P] ON [P] ([code])", "已存在"},
      {"CREATE INDEX [IX] ON [P] ([nope])", "nope"},
      {"ALTER TABLE [C] ADD CONSTRAINT [FK] FOREIGN KEY ([pid]) REFERENCES [P] ([ID])", "pid = 7"},
      {"ALTER TABLE [C] ADD CONSTRAINT [FK] FOREIGN KEY ([code]) REFERENCES [P] ([code])", "候选键"},
      {"ALTER TABLE [C] ADD CONSTRAINT [FK] FOREIGN KEY ([pid]) REFERENCES [Nope] ([ID])", "Nope"},
      {"ALTER TABLE [C] ADD CONSTRAINT [PK_P] FOREIGN KEY ([pid]) REFERENCES [P] ([ID])", "已存在"},
      {"ALTER TABLE [P] ALTER COLUMN [n] Varchar(5) NOT NULL", "NULL"},
      {"ALTER TABLE [P] ALTER COLUMN [n] Varchar(2)", "截断"},
      {"ALTER TABLE [P] ALTER COLUMN [n] int", "不支持"},
      {"ALTER TABLE [P] ALTER COLUMN [zz] int", "zz"},
      {"CREATE TABLE [D]([a] int, CONSTRAINT [FKD] FOREIGN KEY ([a]) REFERENCES [P] ([ID]))", "不支持"},
      // A column holds one default; T-SQL binds it with ADD … FOR, not ALTER COLUMN.
      {"ALTER TABLE [P] ADD CONSTRAINT [DF_x] DEFAULT 3 FOR [d]", "已经绑定了 DEFAULT"},
      {"ALTER TABLE [P] ADD CONSTRAINT [PK_P] DEFAULT 3 FOR [code]", "已存在"},
      {"ALTER TABLE [P] ADD DEFAULT 3 FOR [zz]", "zz"},
      {"ALTER TABLE [P] ADD DEFAULT 'abc' FOR [code2]", "code2"},
      {"ALTER TABLE [P] ALTER COLUMN [code] Varchar(10) DEFAULT 'x'", "不支持"},
      {"ALTER TABLE [P] DROP CONSTRAINT [PK_P]", "只能删除默认值约束"},
      {"ALTER TABLE [P] DROP CONSTRAINT [DF_nope]", "不是约束"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_NE(Message([&] { s->Execute(c.sql); }).find(c.message), std::string::npos) << Message([&] { s->Execute(c.sql); });
  }
  // Nothing of the refused statements stayed behind.
  EXPECT_EQ(s->Design("P").indexes.size(), 1u);
  EXPECT_TRUE(s->Design("C").foreignKeys.empty());
  // Once the rows allow it, the same statements succeed.
  s->Execute("UPDATE [P] SET [n] = 'x' WHERE [n] IS NULL");
  s->Execute("ALTER TABLE [P] ALTER COLUMN [n] Varchar(5) NOT NULL");
  EXPECT_THROW(s->Execute("INSERT INTO [P] VALUES (3, 'c', NULL)"), DbError);
  EXPECT_FALSE(s->Design("P").columns[2].nullable);
  s->Execute("DELETE FROM [C] WHERE [ID] = 11");
  s->Execute("ALTER TABLE [C] ADD CONSTRAINT [FK] FOREIGN KEY ([pid]) REFERENCES [P] ([ID])");
  // Index and constraint names are unique per database.
  EXPECT_NE(Message([&] { s->Execute("CREATE INDEX [FK] ON [P] ([code])"); }).find("已存在"), std::string::npos);
  // A default is dropped by its name, made up or given, and another bound in its place.
  const std::string made = s->Design("P").columns[4].defaultText;
  EXPECT_EQ(made, "2");
  std::string madeName;
  for (const auto& r : Rows(*s, "SELECT name FROM sysobjects WHERE xtype = 'D' AND name LIKE 'DF__P__e%'"))
    madeName = r[0].AsText();
  ASSERT_FALSE(madeName.empty());
  s->Execute("ALTER TABLE [P] DROP CONSTRAINT [" + madeName + "]");
  s->Execute("ALTER TABLE [P] DROP CONSTRAINT [DF_d]");
  s->Execute("ALTER TABLE [P] ADD CONSTRAINT [DF_d] DEFAULT 7 FOR [d]");
  s->Execute("INSERT INTO [P]([ID], [code], [n]) VALUES (4, 'd', 'x')");
  EXPECT_EQ(Rows(*s, "SELECT [d], [e] FROM [P] WHERE [ID] = 4"),
            (std::vector<std::vector<Variant>>{{Variant(std::int64_t{7}), Variant()}}));
  EXPECT_EQ(s->Design("P").columns[3].defaultText, "7");
}
