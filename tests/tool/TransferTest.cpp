// The row transfer on the embedded engines: the schema statements as sent, the copied data value by value,
// and what a run reports when tables, rows or values do not go through.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "db/Error.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "ToolTestSupport.h"
#include "tool/Transfer.h"

using vt::db::Bytes;
using vt::db::Currency;
using vt::db::DateTime;
using vt::db::Variant;
using namespace vt::tool;

namespace {

class Transfer : public vt::tool::testing::ToolTest {
 protected:
  TransferPorts Ports() { return {&progress_, &events_, &dialogs_}; }
  vt::platform::RecordingProgressWindows progress_;
  vt::platform::CountingEventPump events_;
  vt::platform::RecordingDialogs dialogs_;
};

const TableReport* Find(const TransferReport& r, const std::string& table) {
  for (const auto& t : r.tables)
    if (t.table == table) return &t;
  return nullptr;
}

TEST_F(Transfer, AccessToSqlServerCreatesWhatIsMissingAndCopiesValueByValue) {
  auto access = NewAccess("src.mdb");
  access->Execute(
      "CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [Price(1)] Currency, [名称] Text(50), [数量] Long, [比率] Double, "
      "[日期] DateTime, [标志] YesNo, [备注] Memo, [图] LongBinary, [AddDateTime] DateTime, [小] Short)");
  access->Execute("CREATE TABLE [NoId] ([Name] Text(20))");
  access->Execute("INSERT INTO [NoId] ([Name]) VALUES ('x')");
  // A view whose table is gone: its field kinds cannot be read, so the table fails as a whole.
  access->Execute("CREATE TABLE [Gone] ([Name] Text(20))");
  access->Execute("CREATE VIEW [Broken] AS SELECT [Name] FROM [Gone]");
  access->Execute("DROP TABLE [Gone]");
  access->Execute("CREATE TABLE [U] ([ID] Counter PRIMARY KEY, [adddatetime] DateTime, [X] Long)");
  access->Execute("CREATE TABLE [Orders] ([ID] Counter PRIMARY KEY, [N] Long)");
  access->Execute("INSERT INTO [Orders] ([N]) VALUES (1)");
  access->Execute("CREATE TABLE [Empty] ([ID] Counter PRIMARY KEY, [N] Long)");
  // Three rows, the first deleted: the source keys are 2 and 3, and the new target table keeps them.
  access->Execute("INSERT INTO [T] ([名称]) VALUES ('gone')");
  access->Execute(
      "INSERT INTO [T] ([Price(1)], [名称], [数量], [比率], [日期], [标志], [备注], [AddDateTime], [小]) VALUES "
      "(12.5, '甲乙', 7, 0.25, #2024-03-04 05:06:07#, True, '很长的备注', #2020-01-02#, -3)");
  access->Execute("INSERT INTO [T] ([名称]) VALUES (NULL)");
  access->Execute("DELETE FROM [T] WHERE [名称] = 'gone'");
  {
    vt::db::Query q(*access);
    q.SetSql("select * from [T] where [ID] = 2");
    q.Open();
    q.Edit();
    q.FieldByName("图").SetValue(Bytes{1, 2, 0, 255});
    q.Post();
  }
  auto sql = NewDatabase("Db");
  sql->Execute("CREATE TABLE [orders]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_orders_ID] PRIMARY KEY)");
  sqlTrace_.clear();

  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.TransferDatabase(1);
  const TransferReport& report = transfer.Report();

  // Missing tables with only their key, case-insensitively: Orders has its orders.
  for (const char* t : {"T", "NoId", "U", "Empty"})
    EXPECT_TRUE(Sent(sqlTrace_, std::string("CREATE TABLE [") + t + "]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_" +
                                    t + "_ID] PRIMARY KEY)"))
        << t;
  for (const auto& s : sqlTrace_) EXPECT_EQ(s.find("CREATE TABLE [Orders]"), std::string::npos);
  // Missing columns, in the source's order, with the program database in the constraint names.
  const char* columns[] = {
      "Alter Table [T] Add [Price(1)] money CONSTRAINT [VT_Db_T_Price_1_] Default(0)",
      "Alter Table [T] Add [名称] Varchar(255) CONSTRAINT [VT_Db_T_名称] Default('')",
      "Alter Table [T] Add [数量] Float CONSTRAINT [VT_Db_T_数量] Default(0)",
      "Alter Table [T] Add [比率] Float CONSTRAINT [VT_Db_T_比率] Default(0)",
      "Alter Table [T] Add [日期] DateTime ",
      "Alter Table [T] Add [标志] Bit CONSTRAINT [VT_Db_T_标志] Default(0)",
      "Alter Table [T] Add [备注] NText CONSTRAINT [VT_Db_T_备注] Default('')",
      "Alter Table [T] Add [图] Image ",
      "Alter Table [T] Add [AddDateTime] DateTime CONSTRAINT [VT_Db_T_AddDateTime] Default((GetDate()))",
      "Alter Table [T] Add [小] Float CONSTRAINT [VT_Db_T_小] Default(0)",
      "Alter Table [U] Add [adddatetime] DateTime ",
  };
  std::vector<std::string> alters;
  for (const auto& s : sqlTrace_)
    if (s.rfind("Alter Table [T]", 0) == 0 || s.rfind("Alter Table [U] Add [adddatetime]", 0) == 0) alters.push_back(s);
  EXPECT_EQ(alters, std::vector<std::string>(std::begin(columns), std::end(columns)));
  EXPECT_TRUE(Sent(accessTrace_, "select * from [T] where [ID] = -1"));
  EXPECT_TRUE(Sent(accessTrace_, "select * from [NoId] where 1=0"));
  EXPECT_TRUE(Sent(accessTrace_, "select * from [T]"));
  EXPECT_TRUE(Sent(sqlTrace_, "select Top 1 * from [T]"));

  // Rows: keys kept, values converted; a NULL stays NULL whatever the column's default.
  auto rows = Rows(*sql, "select [ID], [Price(1)], [名称], [数量], [比率], [日期], [标志], [备注], [图], [AddDateTime], "
                         "[小] from [T] order by [ID]");
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<Variant> first = {Variant(std::int64_t{2}), Variant(Currency{125000}), Variant("甲乙"),
                                      Variant(7.0), Variant(0.25), Variant(DateTime::FromParts(2024, 3, 4, 5, 6, 7)),
                                      Variant(true), Variant("很长的备注"), Variant(Bytes{1, 2, 0, 255}),
                                      Variant(DateTime::FromParts(2020, 1, 2)), Variant(-3.0)};
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1][0], Variant(std::int64_t{3}));
  for (int c : {1, 2, 3, 4, 5, 7, 8, 9, 10}) EXPECT_TRUE(rows[1][c].IsNull()) << c;  // not 0, '' or GETDATE()
  EXPECT_EQ(rows[1][6], Variant(false));

  // The table without ID is numbered by the target; the broken view failed and the tables after it were
  // copied; orders neither created nor copied.
  EXPECT_EQ(Rows(*sql, "select [ID], [Name] from [NoId]"),
            (std::vector<std::vector<Variant>>{{Variant(std::int64_t{1}), Variant("x")}}));
  EXPECT_EQ(transfer.FailedTables(), std::vector<std::string>{"Broken"});
  const TableReport* broken = Find(report, "Broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_NE(broken->failReason.find("无法读取数据表的字段类型"), std::string::npos) << broken->failReason;
  EXPECT_EQ(Rows(*sql, "select * from [orders]").size(), 0u);
  EXPECT_EQ(report.uncopiedTables, std::vector<std::string>{"Orders"});
  const TableReport* t = Find(report, "T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rowsRead, 2);
  EXPECT_EQ(t->rowsPosted, 2);
  EXPECT_EQ(t->rowsCancelled + t->valuesUnset, 0);
  EXPECT_TRUE(report.schemaFailures.empty());

  // The dialog: one step per common table, one per source row; an empty table has a bar of 0.
  ASSERT_EQ(progress_.windows().size(), 1u);
  const auto& w = *progress_.windows()[0];
  EXPECT_EQ(w.options.title, "正在进行数据处理，请稍等。。。。。");
  EXPECT_EQ(w.log.front(), "range 1 5");  // T, NoId, U, Empty, Broken
  EXPECT_EQ(w.position[0], 5);
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "range 2 0"), 2);  // U and Empty
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "range 2 2"), 1);
  EXPECT_EQ(w.log.back(), "close");
  EXPECT_FALSE(w.alive);
  EXPECT_GT(events_.count(), 2);
  EXPECT_TRUE(dialogs_.shown().empty());

  // What the operator reads afterwards names everything that did not go through.
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("Broken"), std::string::npos);
  EXPECT_NE(text.find("Orders"), std::string::npos);
}

TEST_F(Transfer, SqlServerToAccessUsesTheAccessTypes) {
  auto sql = NewDatabase("Db");
  sql->Execute(
      "CREATE TABLE [S] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [金额] money, [数] int, [大] bigint, [实] float, "
      "[是] bit, [时] datetime, [名] nvarchar(40), [码] varchar(10), [长] ntext, [图] image, [AddDateTime] datetime)");
  sql->Execute(
      "INSERT INTO [S] ([金额], [数], [大], [实], [是], [时], [名], [码], [长], [AddDateTime]) VALUES "
      "(3.5, 42, 9000000000, 1.5, 1, '2023-12-31 23:59:58', N'丙丁', 'ab', N'备注', '2001-02-03')");
  sql->Execute("INSERT INTO [S] ([名]) VALUES (NULL)");
  auto access = NewAccess("dst.mdb");
  accessTrace_.clear();

  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.TransferDatabase(2);

  EXPECT_TRUE(Sent(accessTrace_, "CREATE TABLE [S]([ID] Counter PRIMARY KEY)"));
  const char* columns[] = {
      "Alter Table [S] Add [金额] money Default 0 ",    "Alter Table [S] Add [数] Double Default 0 ",
      "Alter Table [S] Add [大] BigInt Default 0 ",     "Alter Table [S] Add [实] Double Default 0 ",
      "Alter Table [S] Add [是] logical Default False ", "Alter Table [S] Add [时] DateTime Default \"\" ",
      "Alter Table [S] Add [名] nVarchar(255) ",        "Alter Table [S] Add [码] nVarchar(255) ",
      "Alter Table [S] Add [长] Memo Default \"\" ",     "Alter Table [S] Add [图] Image ",
      "Alter Table [S] Add [AddDateTime] DateTime Default \"\" ",
  };
  std::vector<std::string> alters;
  for (const auto& s : accessTrace_)
    if (s.rfind("Alter Table", 0) == 0) alters.push_back(s);
  EXPECT_EQ(alters, std::vector<std::string>(std::begin(columns), std::end(columns)));

  auto rows = Rows(*access, "select * from [S] order by [ID]");
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<Variant> first = {Variant(std::int64_t{1}), Variant(Currency{35000}), Variant(42.0),
                                      Variant(std::int64_t{9000000000}), Variant(1.5), Variant(true),
                                      Variant(DateTime::FromParts(2023, 12, 31, 23, 59, 58)), Variant("丙丁"),
                                      Variant("ab"), Variant("备注"), Variant(), Variant(DateTime::FromParts(2001, 2, 3))};
  EXPECT_EQ(rows[0], first);
  EXPECT_TRUE(rows[1][7].IsNull());
  // A Yes/No column holds no NULL: the second row's NULL flag is stored as No, and counted as changed.
  EXPECT_EQ(rows[1][5], Variant(false));
  EXPECT_TRUE(transfer.FailedTables().empty());
  const TableReport& s = transfer.Report().tables.at(0);
  EXPECT_EQ(s.valuesChanged, 1);
  EXPECT_EQ(s.nullsAsNo.firstRow, 2);
  EXPECT_EQ(s.nullsAsNo.columns, std::vector<std::string>{"是"});
  EXPECT_NE(ReportText(transfer.Report()).find("1 个 NULL 值写入了 Access 的是/否列"), std::string::npos)
      << ReportText(transfer.Report());
}

TEST_F(Transfer, ValuesAndRowsThatDoNotGoThroughAreCountedWithTheirReasons) {
  auto access = NewAccess("src.mdb");
  access->Execute("CREATE TABLE [K] ([ID] Counter PRIMARY KEY, [Code] Text(10), [Num] Text(10), [Extra] Long)");
  access->Execute("INSERT INTO [K] ([Code], [Num]) VALUES ('a', '12')");
  access->Execute("INSERT INTO [K] ([Code], [Num]) VALUES (NULL, '13')");  // Code NOT NULL on the target
  access->Execute("INSERT INTO [K] ([Code], [Num]) VALUES ('c', 'abc')");  // not a number
  access->Execute("INSERT INTO [K] ([Code], [Num]) VALUES ('d', '15')");
  auto sql = NewDatabase("Db");
  sql->Execute("CREATE TABLE [K] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [Code] nvarchar(10) NOT NULL, [Num] int, "
               "[extra] int)");

  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.TransferDatabase(1);

  auto rows = Rows(*sql, "select [Code], [Num] from [K] order by [ID]");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<Variant>{Variant("a"), Variant(std::int64_t{12})}));
  EXPECT_EQ(rows[1], (std::vector<Variant>{Variant("c"), Variant()}));  // posted without the value
  EXPECT_EQ(rows[2], (std::vector<Variant>{Variant("d"), Variant(std::int64_t{15})}));

  const TableReport& k = transfer.Report().tables.at(0);
  EXPECT_EQ(k.rowsRead, 4);
  EXPECT_EQ(k.rowsPosted, 3);
  EXPECT_EQ(k.rowsCancelled, 1);
  EXPECT_EQ(k.valuesUnset, 1);
  ASSERT_EQ(k.reasons.size(), 2u);
  EXPECT_NE(k.reasons[0].find("第 2 行没有导入"), std::string::npos) << k.reasons[0];
  EXPECT_NE(k.reasons[1].find("第 3 行 Num 列的值没有写入"), std::string::npos) << k.reasons[1];
  // Extra and extra differ in letter case: not copied, and said so.
  EXPECT_EQ(k.sourceOnlyColumns, std::vector<std::string>{"Extra"});
  EXPECT_FALSE(transfer.Report().Clean());
  EXPECT_NE(ReportText(transfer.Report()).find("取消 1 行"), std::string::npos);
}

// Rows go to the target many per statement: a row refused among them (a repeated key, a NULL where none
// may go, a text too long) is cancelled alone, wherever it falls, and the others keep their order.
TEST_F(Transfer, RowsRefusedAmongManyCancelOnlyThemselves) {
  auto access = NewAccess("src.mdb");
  access->Execute("CREATE TABLE [M] ([ID] Counter PRIMARY KEY, [Code] Text(20))");
  constexpr int kRows = 700;
  std::vector<std::string> expected;
  std::map<int, std::string> refused;  // row number → what the report says
  for (int n = 1; n <= kRows; ++n) {
    std::string code = "c" + std::to_string(n);
    if (n == 100 || n == 101 || n == 699) code = "c1";  // repeated
    if (n == 333) code = "012345678901";                 // longer than the target's 10
    if (n == 100 || n == 101 || n == 699) refused[n] = "违反了 PRIMARY KEY 或 UNIQUE 约束";
    if (n == 333) refused[n] = "";
    if (n == 250) {
      access->Execute("INSERT INTO [M] ([Code]) VALUES (NULL)");
      refused[n] = "不能将值 NULL 插入列";
      continue;
    }
    access->Execute("INSERT INTO [M] ([Code]) VALUES ('" + code + "')");
    if (!refused.count(n)) expected.push_back(code);
  }
  auto sql = NewDatabase("Db");
  sql->Execute("CREATE TABLE [M] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [Code] nvarchar(10) NOT NULL UNIQUE)");

  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.SetBatchRows(300);
  transfer.TransferDatabase(1);

  std::vector<std::string> kept;
  for (const auto& row : Rows(*sql, "select [Code] from [M] order by [ID]")) kept.push_back(row[0].AsText());
  EXPECT_EQ(kept, expected);
  const TableReport& m = transfer.Report().tables.at(0);
  EXPECT_EQ(m.rowsRead, kRows);
  EXPECT_EQ(m.rowsPosted, kRows - static_cast<std::int64_t>(refused.size()));
  EXPECT_EQ(m.rowsCancelled, static_cast<std::int64_t>(refused.size()));
  ASSERT_EQ(m.reasons.size(), refused.size());
  auto reason = m.reasons.begin();
  for (const auto& [n, says] : refused) {
    EXPECT_EQ(reason->rfind("第 " + std::to_string(n) + " 行没有导入: ", 0), 0u) << *reason;
    EXPECT_NE(reason->find(says), std::string::npos) << *reason;
    ++reason;
  }
}

// Rows go in batches (four rows each here); a row the target refuses is cancelled alone and the rest of
// its batch is kept.
TEST_F(Transfer, ARowThatFailsInsideABatchCancelsOnlyItself) {
  auto access = NewAccess("src.mdb");
  access->Execute("CREATE TABLE [B] ([ID] Counter PRIMARY KEY, [Code] Text(10))");
  const char* codes[] = {"c1", "c2", "c2", "c4", "c5", nullptr, "c7", "c8", "c9", "c10"};
  for (const char* c : codes)
    access->Execute(c ? std::string("INSERT INTO [B] ([Code]) VALUES ('") + c + "')" : "INSERT INTO [B] ([Code]) VALUES (NULL)");
  auto sql = NewDatabase("Db");
  sql->Execute("CREATE TABLE [B] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [Code] nvarchar(10) NOT NULL UNIQUE)");

  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.SetBatchRows(4);
  transfer.TransferDatabase(1);

  std::vector<std::string> kept;
  for (const auto& row : Rows(*sql, "select [Code] from [B] order by [ID]")) kept.push_back(row[0].AsText());
  EXPECT_EQ(kept, (std::vector<std::string>{"c1", "c2", "c4", "c5", "c7", "c8", "c9", "c10"}));
  const TableReport& b = transfer.Report().tables.at(0);
  EXPECT_FALSE(b.failed) << b.failReason;
  EXPECT_EQ(b.rowsRead, 10);
  EXPECT_EQ(b.rowsPosted, 8);
  EXPECT_EQ(b.rowsCancelled, 2);
  ASSERT_EQ(b.reasons.size(), 2u);
  EXPECT_NE(b.reasons[0].find("第 3 行没有导入"), std::string::npos) << b.reasons[0];
  EXPECT_NE(b.reasons[1].find("第 6 行没有导入"), std::string::npos) << b.reasons[1];
  EXPECT_FALSE(sql->InTransaction());
}

// Keys survive a copy into an empty table, gaps included, so whatever refers to them still points at the
// right rows; into a table that already has rows the target numbers them, and the report says so.
TEST_F(Transfer, KeysAreKeptInAnEmptyTargetAndRenumberingIsReported) {
  for (int direction : {1, 2}) {
    SCOPED_TRACE(direction);
    auto access = NewAccess("k" + std::to_string(direction) + ".mdb");
    auto sql = NewDatabase("Db" + std::to_string(direction));
    vt::db::Connection& source = direction == 1 ? *access : *sql;
    vt::db::Connection& target = direction == 1 ? *sql : *access;
    source.Execute(direction == 1 ? "CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)"
                                  : "CREATE TABLE [T] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [N] int)");
    for (int n = 1; n <= 5; ++n) source.Execute("INSERT INTO [T] ([N]) VALUES (" + std::to_string(n) + ")");
    source.Execute("DELETE FROM [T] WHERE [N] = 2 OR [N] = 4");
    const auto ids = [](vt::db::Connection& c) {
      std::vector<std::int64_t> out;
      for (const auto& row : Rows(c, "select [ID], [N] from [T] order by [ID]")) out.push_back(row[0].AsInt());
      return out;
    };

    TDataTransfer first(*access, *sql, "Db", Ports());
    first.TransferDatabase(direction);
    EXPECT_EQ(ids(target), (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_TRUE(first.Report().Clean()) << ReportText(first.Report());
    // The target's own numbering goes on after the largest key kept; SQL Server's IDENTITY_INSERT is off again.
    target.Execute("INSERT INTO [T] ([N]) VALUES (6)");
    EXPECT_EQ(ids(target).back(), 6);

    TDataTransfer again(*access, *sql, "Db", Ports());
    again.TransferDatabase(direction);
    EXPECT_EQ(ids(target), (std::vector<std::int64_t>{1, 3, 5, 6, 7, 8, 9}));
    const TableReport& t = again.Report().tables.at(0);
    EXPECT_EQ(t.rowsPosted, 3);
    EXPECT_EQ(t.renumberedKeys, std::vector<std::string>{"ID"});
    EXPECT_FALSE(again.Report().Clean());
    EXPECT_NE(ReportText(again.Report()).find("自动编号列 ID 的值由目标重新编号"), std::string::npos);
  }
}

// Only the target's auto-increment column is left to the target: a source auto-increment column that lands
// in a plain number column keeps its values.
TEST_F(Transfer, SourceAutoIncrementValuesReachPlainTargetColumns) {
  auto access = NewAccess("src.mdb");
  access->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
  access->Execute("INSERT INTO [T] ([ID], [N]) VALUES (10, 1)");
  access->Execute("INSERT INTO [T] ([ID], [N]) VALUES (20, 2)");
  auto sql = NewDatabase("Db");
  sql->Execute("CREATE TABLE [T] ([ID] int NOT NULL PRIMARY KEY, [N] int)");
  sql->Execute("INSERT INTO [T] ([ID], [N]) VALUES (1, 0)");
  // A second auto-increment column of the source becomes a plain number column of the new Access table.
  sql->Execute("CREATE TABLE [S] ([Seq] int IDENTITY NOT NULL, [ID] int NOT NULL PRIMARY KEY, [N] int)");
  sql->Execute("INSERT INTO [S] ([ID], [N]) VALUES (5, 50)");
  sql->Execute("INSERT INTO [S] ([ID], [N]) VALUES (6, 60)");

  TDataTransfer one(*access, *sql, "Db", Ports());
  one.TransferDatabase(1);
  EXPECT_EQ(Rows(*sql, "select [ID], [N] from [T] order by [ID]"),
            (std::vector<std::vector<Variant>>{{Variant(std::int64_t{1}), Variant(std::int64_t{0})},
                                               {Variant(std::int64_t{10}), Variant(std::int64_t{1})},
                                               {Variant(std::int64_t{20}), Variant(std::int64_t{2})}}));
  EXPECT_TRUE(one.Report().tables.at(0).renumberedKeys.empty());

  auto back = NewAccess("dst.mdb");
  TDataTransfer two(*back, *sql, "Db", Ports());
  two.TransferDatabase(2);
  EXPECT_EQ(Rows(*back, "select [ID], [Seq], [N] from [S] order by [ID]"),
            (std::vector<std::vector<Variant>>{{Variant(std::int64_t{5}), Variant(1.0), Variant(50.0)},
                                               {Variant(std::int64_t{6}), Variant(2.0), Variant(60.0)}}));
}

// A table without an ID column is copied and the target's ID numbers its rows; a key column named id in
// another letter case is the ID column and keeps its values. Both directions.
TEST_F(Transfer, TablesWithoutIdAreNumberedAndAnIdInAnyCaseKeepsItsValues) {
  for (int direction : {1, 2}) {
    SCOPED_TRACE(direction);
    auto access = NewAccess("i" + std::to_string(direction) + ".mdb");
    auto sql = NewDatabase("Db" + std::to_string(direction));
    vt::db::Connection& source = direction == 1 ? *access : *sql;
    vt::db::Connection& target = direction == 1 ? *sql : *access;
    source.Execute(direction == 1 ? "CREATE TABLE [Lower] ([id] Long PRIMARY KEY, [Name] Text(20))"
                                  : "CREATE TABLE [Lower] ([id] int NOT NULL PRIMARY KEY, [Name] nvarchar(20))");
    source.Execute(direction == 1 ? "CREATE TABLE [Plain] ([Code] Text(10), [N] Long)"
                                  : "CREATE TABLE [Plain] ([Code] nvarchar(10), [N] int)");
    for (int id : {7, 3, 40}) source.Execute("INSERT INTO [Lower] VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "')");
    for (const char* code : {"b", "a", "c"}) source.Execute(std::string("INSERT INTO [Plain] VALUES ('") + code + "', 1)");
    accessTrace_.clear();
    sqlTrace_.clear();

    TDataTransfer transfer(*access, *sql, "Db", Ports());
    transfer.TransferDatabase(direction);

    const auto& trace = direction == 1 ? accessTrace_ : sqlTrace_;
    EXPECT_TRUE(Sent(trace, "select * from [Lower] where [ID] = -1"));
    EXPECT_TRUE(Sent(trace, "select * from [Plain] where 1=0"));
    EXPECT_EQ(Rows(target, "select [ID], [Name] from [Lower] order by [ID]"),
              (std::vector<std::vector<Variant>>{{Variant(std::int64_t{3}), Variant("n3")},
                                                 {Variant(std::int64_t{7}), Variant("n7")},
                                                 {Variant(std::int64_t{40}), Variant("n40")}}));
    std::vector<std::string> plain;
    for (const auto& row : Rows(target, "select [ID], [Code] from [Plain] order by [ID]"))
      plain.push_back(row[0].AsText() + row[1].AsText());
    EXPECT_EQ(plain, (std::vector<std::string>{"1b", "2a", "3c"}));
    EXPECT_TRUE(transfer.Report().Clean()) << ReportText(transfer.Report());
  }
}

// SQL Server stores a varchar value in GBK: each character outside it becomes '?'. Such values are
// written and counted with their first row; with Unicode text the new column is nVarchar and keeps them.
TEST_F(Transfer, TextOutsideGbkIsCountedOrKeptAsUnicode) {
  struct Case {
    const char* value;
    const char* asVarchar;
  };
  const Case cases[] = {
      {"普通的中文 abc", "普通的中文 abc"},
      {"ääkkösiä", "??kk?si?"},
      {"笑😀", "笑?"},
      {"한국어", "???"},
      {"āé ü", "āé ü"},  // pinyin letters GBK holds
  };
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    auto access = NewAccess(unicode ? "u.mdb" : "g.mdb");
    access->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [名称] Text(50), [备注] Memo)");
    for (const auto& c : cases)
      access->Execute(std::string("INSERT INTO [T] ([名称], [备注]) VALUES ('") + c.value + "', '" + c.value + "')");
    auto sql = NewDatabase(unicode ? "U" : "G");
    TDataTransfer transfer(*access, *sql, "Db", Ports());
    transfer.SetUnicodeText(unicode);
    transfer.TransferDatabase(1);

    const auto rows = Rows(*sql, "select [名称], [备注] from [T] order by [ID]");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][0], Variant(unicode ? cases[i].value : cases[i].asVarchar)) << cases[i].value;
      EXPECT_EQ(rows[i][1], Variant(cases[i].value)) << cases[i].value;  // ntext keeps everything
    }
    const TableReport& t = transfer.Report().tables.at(0);
    EXPECT_EQ(t.rowsPosted, 5);
    EXPECT_EQ(t.valuesUnset, 0);
    EXPECT_EQ(t.valuesChanged, unicode ? 0 : 3);
    EXPECT_EQ(t.outsideGbk.firstRow, unicode ? 0 : 2);
    EXPECT_EQ(t.outsideGbk.columns, unicode ? std::vector<std::string>{} : std::vector<std::string>{"名称"});
    EXPECT_EQ(transfer.Report().Clean(), unicode) << ReportText(transfer.Report());
    if (!unicode) {
      const std::string text = ReportText(transfer.Report());
      EXPECT_NE(text.find("改变的值 3 个"), std::string::npos) << text;
      EXPECT_NE(text.find("第一个在第 2 行, 列: 名称"), std::string::npos) << text;
    }
  }
}

// 64-bit integers arrive whole (2^53 + 1 is no double), binary data as bytes, and a NULL text or memo
// as NULL, apart from an empty one. Both directions, into new columns.
TEST_F(Transfer, LargeIntegersBinaryAndNullTextArriveAsTheyWere) {
  const Bytes bytes{0, 1, 0xFE, 0xFF, 0x80};
  for (int direction : {1, 2}) {
    SCOPED_TRACE(direction);
    auto access = NewAccess("t" + std::to_string(direction) + ".mdb");
    auto sql = NewDatabase("Db" + std::to_string(direction));
    vt::db::Connection& source = direction == 1 ? *access : *sql;
    vt::db::Connection& target = direction == 1 ? *sql : *access;
    source.Execute(direction == 1
                       ? "CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [大] BigInt, [码] VarBinary(20), [长] Memo, "
                         "[短] Text(20))"
                       : "CREATE TABLE [T] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [大] bigint, [码] varbinary(20), "
                         "[长] ntext, [短] nvarchar(20))");
    source.Execute("INSERT INTO [T] ([大], [长], [短]) VALUES (9007199254740993, '备注', '文字')");
    source.Execute("INSERT INTO [T] ([大], [长], [短]) VALUES (42, '', '')");
    source.Execute("INSERT INTO [T] ([大]) VALUES (-9007199254740993)");
    {
      vt::db::Query q(source);
      q.SetSql("select * from [T] where [ID] = 1");
      q.Open();
      q.Edit();
      q.FieldByName("码").SetValue(Variant(bytes));
      q.Post();
    }

    TDataTransfer transfer(*access, *sql, "Db", Ports());
    transfer.TransferDatabase(direction);

    const auto rows = Rows(target, "select [大], [码], [长], [短] from [T] order by [ID]");
    const std::vector<std::vector<Variant>> expected = {
        {Variant(std::int64_t{9007199254740993}), Variant(bytes), Variant("备注"), Variant("文字")},
        {Variant(std::int64_t{42}), Variant(), Variant(""), Variant("")},
        {Variant(std::int64_t{-9007199254740993}), Variant(), Variant(), Variant()},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(transfer.Report().Clean()) << ReportText(transfer.Report());
  }
}

// With the full design the source's defaults become the target's, in its dialect, once the rows are in (a
// NULL read stays NULL); a default that is an expression is reported, not guessed.
TEST_F(Transfer, FullSchemaCarriesDefaultsInBothDirections) {
  struct Case {
    const char* column;
    const char* target;  // the target column's default as its catalog keeps it; nullptr: reported, not made
  };
  const struct {
    int direction;
    const char* create;
    std::vector<Case> cases;
  } runs[] = {
      {1,
       "CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long DEFAULT 5, [S] Text(20) DEFAULT \"it's\", "
       "[F] YesNo DEFAULT True, [G] Long DEFAULT No, [D] DateTime DEFAULT Date(), [W] DateTime DEFAULT Now(), "
       "[H] DateTime DEFAULT Time(), [E] DateTime DEFAULT \"\", [X] Long DEFAULT 2+3, [U] Text(10) DEFAULT UCase(\"a\"))",
       {{"N", "5"},
        {"S", "N'it''s'"},
        {"F", "1"},
        {"G", "0"},
        {"D", "dateadd(day, datediff(day, 0, getdate()), 0)"},
        {"W", "getdate()"},
        {"H", "getdate() - dateadd(day, datediff(day, 0, getdate()), 0)"},
        {"E", ""},
        {"X", nullptr},
        {"U", nullptr}}},
      {2,
       "CREATE TABLE [T] ([ID] Bigint IDENTITY NOT NULL PRIMARY KEY, [N] Float CONSTRAINT [DF_N] DEFAULT ((5)), "
       "[S] nVarchar(20) DEFAULT N'it''s', [F] Bit DEFAULT (1), [G] Int DEFAULT -1, "
       "[D] DateTime DEFAULT dateadd(day, datediff(day, 0, getdate()), 0), [W] DateTime DEFAULT (getdate()), "
       "[H] DateTime DEFAULT getdate() - dateadd(day, datediff(day, 0, getdate()), 0), [E] DateTime, "
       "[X] Int DEFAULT (abs(-3)), [U] nVarchar(10) DEFAULT upper('a'))",
       {{"N", "5"},
        {"S", "\"it's\""},
        {"F", "True"},
        {"G", "-1"},
        {"D", "Date()"},
        {"W", "Now()"},
        {"H", "Time()"},
        {"E", "\"\""},  // the Part's empty default of a date, which no source default replaces
        {"X", nullptr},
        {"U", nullptr}}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE("direction " + std::to_string(run.direction));
    auto access = NewAccess("d" + std::to_string(run.direction) + ".mdb");
    auto sql = NewDatabase("D" + std::to_string(run.direction));
    vt::db::Connection& source = run.direction == 1 ? *access : *sql;
    vt::db::Connection& target = run.direction == 1 ? *sql : *access;
    source.Execute(run.create);
    source.Execute("INSERT INTO [T] ([S]) VALUES ('row')");
    source.Execute("UPDATE [T] SET [N] = NULL");

    TDataTransfer transfer(*access, *sql, "Db", Ports());
    transfer.SetFullSchema(true);
    transfer.TransferDatabase(run.direction);
    const TableReport* t = Find(transfer.Report(), "T");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(transfer.Report().Clean());

    std::map<std::string, std::string> defaults;
    for (const auto& c : target.session().Design("T").columns) defaults[c.name] = c.defaultText;
    for (const auto& c : run.cases) {
      bool reported = false;
      for (const auto& m : t->designMissing)
        reported = reported || (m.find("(列 " + std::string(c.column) + ")") != std::string::npos &&
                                m.find("不能转换") != std::string::npos);
      EXPECT_EQ(reported, c.target == nullptr) << c.column << ": " << DesignText(*t);
      if (c.target) {
        EXPECT_EQ(defaults[c.column], c.target) << c.column;
      }
    }

    // The copied row kept its NULL; a new row takes the source's defaults.
    target.Execute("INSERT INTO [T] ([S]) VALUES ('new')");
    const auto rows = Rows(target, "select [N], [S], [F], [D], [W], [H] from [T] order by [ID]");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0][0].IsNull());
    EXPECT_EQ(rows[1][0], Variant(5.0));
    EXPECT_EQ(rows[1][2], Variant(true));
    const double today = rows[1][3].get<DateTime>()->serial;
    EXPECT_EQ(today, static_cast<double>(static_cast<std::int64_t>(today)));
    EXPECT_GE(rows[1][4].get<DateTime>()->serial, today);
    EXPECT_LT(rows[1][5].get<DateTime>()->serial, 3.0);  // a time of day on the engine's day zero
  }
}

// Into Access, a SQL Server key that is not ID becomes a unique constraint beside the file's own ID key,
// its text columns Text(n) and NOT NULL as they were, its indexes with their order.
TEST_F(Transfer, FullSchemaIntoAccessKeepsAKeyThatIsNotId) {
  auto access = NewAccess("k.mdb");
  auto sql = NewDatabase("K");
  sql->Execute("CREATE TABLE [K]([Code] nVarchar(10) NOT NULL CONSTRAINT [PK_K] PRIMARY KEY, [Name] nVarchar(30))");
  sql->Execute("CREATE INDEX [IX_K_Name] ON [K] ([Name] DESC)");
  sql->Execute("INSERT INTO [K] VALUES ('a', 'x'), ('b', 'y')");
  TDataTransfer transfer(*access, *sql, "K", Ports());
  transfer.SetFullSchema(true);
  transfer.TransferDatabase(2);
  EXPECT_TRUE(transfer.Report().Clean()) << ReportText(transfer.Report());

  const vt::db::TableDesign d = access->session().Design("K");
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_EQ(d.columns[1].name, "Code");
  EXPECT_EQ(d.columns[1].size, 10);
  EXPECT_FALSE(d.columns[1].nullable);
  EXPECT_EQ(d.columns[2].size, 30);
  ASSERT_EQ(d.indexes.size(), 3u);
  EXPECT_TRUE(d.indexes[0].primary);
  EXPECT_EQ(d.indexes[0].columns, std::vector<std::string>{"ID"});
  std::map<std::string, const vt::db::IndexDesign*> byName;
  for (const auto& ix : d.indexes) byName[ix.name] = &ix;
  ASSERT_TRUE(byName.count("PK_K") && byName.count("IX_K_Name"));
  EXPECT_TRUE(byName["PK_K"]->unique);
  EXPECT_EQ(byName["PK_K"]->columns, std::vector<std::string>{"Code"});
  EXPECT_FALSE(byName["IX_K_Name"]->unique);
  EXPECT_EQ(byName["IX_K_Name"]->descending, std::vector<bool>{true});
  EXPECT_THROW(access->Execute("INSERT INTO [K]([Code]) VALUES ('A')"), vt::db::DbError);
}

// A server reached through ODBC tells its design through the catalog functions (Debian's SQLite driver
// stands in for SQL Server here): keys, indexes, relationships, required columns and views arrive.
TEST_F(Transfer, FullSchemaFromAnOdbcServerCarriesItsDesignAndViews) {
  const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
  if (!std::filesystem::exists(driver)) GTEST_SKIP() << "libsqliteodbc is not installed";
  vt::db::Connection server(settings_);
  server.SetConnectionString(std::string("Provider=MSDASQL;Driver=") + driver + ";Database=" + Path("server.db"));
  server.Execute("CREATE TABLE [P] ([ID] INTEGER PRIMARY KEY, [Code] VARCHAR(10) NOT NULL)");
  server.Execute(
      "CREATE TABLE [C] ([ID] INTEGER PRIMARY KEY, [Code] VARCHAR(10) REFERENCES [P] ([Code]) ON DELETE CASCADE, "
      "[Name] VARCHAR(30), [N] INT DEFAULT 7)");
  server.Execute("CREATE UNIQUE INDEX [UX_P_Code] ON [P] ([Code])");
  server.Execute("CREATE INDEX [IX_C_Name] ON [C] ([Name])");
  server.Execute("CREATE VIEW [Named] AS SELECT [ID], [Name] FROM [C] WHERE [Name] IS NOT NULL");
  server.Execute("INSERT INTO [P] VALUES (1, 'a'), (2, 'b')");
  server.Execute("INSERT INTO [C] VALUES (1, 'a', 'x', 1), (2, 'b', NULL, 2)");
  auto access = NewAccess("odbc.mdb");

  TDataTransfer transfer(*access, server, "Db", Ports());
  transfer.SetFullSchema(true);
  transfer.TransferDatabase(2);
  EXPECT_TRUE(transfer.Report().Clean()) << ReportText(transfer.Report());

  const vt::db::TableDesign p = access->session().Design("P");
  EXPECT_FALSE(p.columns[1].nullable);
  bool unique = false;
  for (const auto& ix : p.indexes) unique = unique || (ix.name == "UX_P_Code" && ix.unique);
  EXPECT_TRUE(unique);
  const vt::db::TableDesign c = access->session().Design("C");
  ASSERT_EQ(c.foreignKeys.size(), 1u);
  EXPECT_EQ(c.foreignKeys[0].refTable, "P");
  EXPECT_TRUE(c.foreignKeys[0].cascadeDelete);
  access->Execute("INSERT INTO [C] ([Code]) VALUES ('a')");
  EXPECT_EQ(Rows(*access, "select [N] from [C] where [ID] = 3"), (std::vector<std::vector<Variant>>{{Variant(7.0)}}));  // int arrives as Double
  EXPECT_THROW(access->Execute("INSERT INTO [C] ([Code]) VALUES ('z')"), vt::db::DbError);
  EXPECT_EQ(Rows(*access, "select [ID] from [Named]"), (std::vector<std::vector<Variant>>{{Variant(1)}}));
}

TEST_F(Transfer, NoCommonTableIsSaidAndNothingIsCopied) {
  auto access = NewAccess("src.mdb");
  auto sql = NewDatabase("Db");
  TDataTransfer transfer(*access, *sql, "Db", Ports());
  transfer.TransferDatabase(2);
  EXPECT_EQ(dialogs_.Texts(vt::platform::RecordingDialogs::Kind::Error),
            std::vector<std::string>{"两个数据库中的数据表没有一个是对应,不能进行数据转换"});
  EXPECT_TRUE(progress_.windows().empty());
  EXPECT_TRUE(transfer.Report().noCommonTables);
}

TEST_F(Transfer, ATableListThatCannotBeReadEndsTheRun) {
  auto sql = NewDatabase("Db");
  vt::db::Connection access(settings_);
  access.SetConnectionString(AccessConnectionString(Path("missing.mdb"), ""));
  TDataTransfer transfer(access, *sql, "Db", Ports());
  EXPECT_THROW(transfer.TransferDatabase(1), std::exception);
}

}  // namespace
