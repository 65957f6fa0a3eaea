// veltrane convert and format into a real Jet 4 file (--access-format jet4), read back by mdbtools, by the
// npm mdb-reader and by veltrane's own reader, and compared with the same run into an embedded file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "RunProgram.h"
#include "Shell.h"
#include "db/PeerReader.h"

namespace fs = std::filesystem;

namespace {

using vt_test::ShellOutput;
using vt_test::Lines;
using vt_test::FileContents;

const fs::path kDump = fs::path(VT_FIXTURES).parent_path() / "db" / "peer" / "dump.mjs";

class Jet4Cli : public vt::testing::EmbeddedCliTest {
 protected:
  Jet4Cli() : EmbeddedCliTest("vt-jet4") {}
  void SetUp() override {
    EmbeddedCliTest::SetUp();
    ASSERT_EQ(Run({"server", "create", "(local)"}).exitCode, 0);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  vt::testing::ProgramResult Convert(int direction, const std::string& access, const std::string& format = "") {
    std::vector<std::string> args = {"convert",  "--direction", std::to_string(direction), "--access", File(access),
                                     "--server", "(local)",     "--database",              "Db"};
    if (!format.empty()) args.insert(args.end(), {"--access-format", format});
    return Run(args);
  }
  std::string Sql(const std::string& connection, const std::string& statement) {
    auto r = Run({"sql", "--connection", connection, statement});
    EXPECT_EQ(r.exitCode, 0) << statement << "\n" << r.err;
    return r.out;
  }
  // Database Db on the embedded SQL Server with a table of every type the transfer maps, NULLs, empty
  // strings, both booleans, 4,000-character memos, Chinese and Latin text and OLE data, and a second table.
  void SqlServerSource() {
    ASSERT_EQ(Run({"format", "--direction", "1", "--database", "Db", "--yes"}).exitCode, 0);
    std::string chinese4000, latin4000;
    for (int i = 0; i < 1000; ++i) {
      chinese4000 += "中文备注";
      latin4000 += "Memo";
    }
    std::string hex = "0x";
    for (int i = 0; i < 5000; ++i) hex += "0123456789ABCDEF"[i % 16];
    auto r = Run({"sql", "--connection", Server("Db"),
                  "CREATE TABLE [全部类型] ([ID] Bigint IDENTITY NOT NULL PRIMARY KEY, [整数] int, [小整数] smallint, "
                  "[大整数] bigint, [浮点] float, [单精度] real, [货币] money, [小数] decimal(18,4), [日期] datetime, "
                  "[是否] bit, [文本] varchar(255), [宽文本] nvarchar(100), [备注] text, [宽备注] ntext, [图片] image)",
                  "INSERT INTO [全部类型] ([整数], [小整数], [大整数], [浮点], [单精度], [货币], [小数], [日期], [是否], "
                  "[文本], [宽文本], [备注], [宽备注], [图片]) VALUES (-2147483648, -32768, 9007199254740993, 1.5e300, "
                  "0.25, 922337203685477.5807, -12345.6789, '1753-01-01 00:00:00', 1, 'Latin text', N'中文汉字', '" +
                      latin4000 + "', N'" + chinese4000 + "', " + hex + ")",
                  "INSERT INTO [全部类型] ([是否], [文本], [宽文本], [备注], [宽备注]) VALUES (0, '', N'', '', N'')",
                  "INSERT INTO [全部类型] ([整数]) VALUES (NULL)",
                  "INSERT INTO [全部类型] ([整数], [日期], [是否], [宽文本], [宽备注]) VALUES (7, '9999-12-31 23:59:59', "
                  "-1, N'Ünïcödé 混合 text', N'短')",
                  "CREATE TABLE [订单] ([ID] Bigint IDENTITY NOT NULL PRIMARY KEY, [客户] nvarchar(40), [金额] money)",
                  "INSERT INTO [订单] ([客户], [金额]) VALUES (N'张三', 12.5)",
                  "INSERT INTO [订单] ([客户], [金额]) VALUES (N'李四', 0.01)"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < 10; ++i)  // enough rows for more than one data page
      ASSERT_EQ(Run({"sql", "--connection", Server("Db"),
                     "INSERT INTO [订单] ([客户], [金额]) SELECT [客户], [金额] + 1 FROM [订单]"})
                    .exitCode,
                0);
  }
};

TEST_F(Jet4Cli, FromSqlServerIntoANewJet4FileReadsBackEverywhere) {
  SqlServerSource();
  ASSERT_EQ(Run({"create-access", File("embedded.mdb")}).exitCode, 0);
  // The third row's NULL flag: a Yes/No column stores it as No, said so (exit 2), in both formats alike.
  auto embedded = Convert(2, "embedded.mdb");
  ASSERT_EQ(embedded.exitCode, 2) << embedded.err;
  auto jet4 = Convert(2, "new.mdb", "jet4");
  EXPECT_EQ(jet4.exitCode, 2) << jet4.err;
  EXPECT_EQ(jet4.out, "导入完成\n");
  for (const auto* run : {&embedded, &jet4})
    EXPECT_NE(run->err.find("1 个 NULL 值写入了 Access 的是/否列, 这种列不能保存 NULL, 写成了 否, 第一个在第 3 行, 列: 是否"),
              std::string::npos)
        << run->err;
  EXPECT_EQ(ShellOutput("mdb-ver '" + File("new.mdb") + "'"), "JET4\n");
  EXPECT_EQ(fs::status(File("new.mdb")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& e : fs::directory_iterator(dir_))  // no work folder or half file left beside it
    EXPECT_EQ(e.path().filename().string().find(".new.mdb.jet4-"), std::string::npos) << e.path();

  // Every row of every table the same through veltrane's own reader (libmdb) as in the embedded file the
  // same run wrote; the same row counts through mdb-export; the key through mdb-schema.
  EXPECT_EQ(Lines(ShellOutput("mdb-tables -1 '" + File("new.mdb") + "'")), (std::vector<std::string>{"全部类型", "订单"}));
  const std::string schema = ShellOutput("mdb-schema --indexes '" + File("new.mdb") + "' mysql");
  for (const std::string t : {"全部类型", "订单"}) {
    SCOPED_TRACE(t);
    const std::string select = "select * from [" + t + "] order by [ID]";
    const std::string want = Sql(Access("embedded.mdb"), select);
    EXPECT_EQ(Sql(Access("new.mdb"), select), want);
    EXPECT_EQ(Lines(ShellOutput("mdb-export -H '" + File("new.mdb") + "' '" + t + "'")).size(), Lines(want).size() - 1);
    EXPECT_NE(schema.find("ALTER TABLE `" + t + "` ADD PRIMARY KEY (`ID`);"), std::string::npos) << schema;
  }
  EXPECT_EQ(Lines(Sql(Access("new.mdb"), "select * from [订单]")).size(), 2049u);
  const std::string types = ShellOutput("mdb-schema -T 全部类型 '" + File("new.mdb") + "' access");
  for (const char* want : {"[ID]\t\t\tLong Integer", "[整数]\t\t\tDouble", "[货币]\t\t\tCurrency",
                           "[日期]\t\t\tDateTime", "[是否]\t\t\tBoolean", "[文本]\t\t\tText (255)",
                           "[备注]\t\t\tMemo/Hyperlink", "[图片]\t\t\tOLE"})
    EXPECT_NE(types.find(want), std::string::npos) << want << "\n" << types;

  // mdb-reader reads the same values.
  const std::string json = ShellOutput("node '" + kDump.string() + "' '" + File("new.mdb") + "'");
  for (const char* want : {R"({"name":"全部类型","columns":[{"name":"ID","type":"long")",
                           R"({"name":"货币","type":"currency")", R"({"name":"图片","type":"ole")",
                           R"("922337203685477.5807")", R"("1753-01-01T00:00:00.000Z")", R"("Latin text","中文汉字")",
                           R"("9999-12-31T23:59:59.000Z")", R"("Ünïcödé 混合 text")", R"(,null,false,"","","","",null])",
                           R"([2,"李四","0.0100"])"})
    EXPECT_NE(json.find(want), std::string::npos) << want;
  std::string chinese4000;
  for (int i = 0; i < 1000; ++i) chinese4000 += "中文备注";
  EXPECT_NE(json.find("\"" + chinese4000 + "\""), std::string::npos);
}

// Northwind read from Access into SQL Server, then written from there into a new Jet 4 file: every table,
// column, row and value arrives as the SQL Server side holds it, and each table's key is found again.
TEST_F(Jet4Cli, NorthwindThroughSqlServerIntoAJet4File) {
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", File("nwind.mdb"));
  ASSERT_EQ(Run({"format", "--direction", "1", "--database", "Db", "--yes"}).exitCode, 0);
  auto in = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database", "Db",
                 "--unicode-text"});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  auto out = Convert(2, "north.mdb", "jet4");
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out, "导入完成\n");

  const std::vector<std::string> tables = Lines(ShellOutput("mdb-tables -1 '" + File("north.mdb") + "'"));
  std::vector<std::string> source = Lines(ShellOutput("mdb-tables -1 '" + File("nwind.mdb") + "'"));
  std::sort(source.begin(), source.end());
  EXPECT_EQ(tables, source);
  const peer::Json json = peer::Read(File("north.mdb"));
  std::map<std::string, const peer::Json*> peerTables;
  for (const auto& pt : json["tables"].items) peerTables[pt["name"].text] = &pt;
  const std::string schema = ShellOutput("mdb-schema --indexes '" + File("north.mdb") + "' mysql");
  for (const auto& t : tables) {
    SCOPED_TRACE(t);
    // Every value as SQL Server holds it, read through veltrane's reader; the rows in the order written.
    const std::string server = Sql(Server("Db"), "select * from [" + t + "]");
    EXPECT_EQ(Sql(Access("north.mdb"), "select * from [" + t + "]"), server);
    const std::vector<std::string> count = Lines(Sql(Server("Db"), "select count(*) as n from [" + t + "]"));
    ASSERT_EQ(count.size(), 2u);
    const std::size_t rows = std::stoul(count[1]);
    EXPECT_GT(rows, 0u);
    // The same row counts through mdb-export and mdb-reader, the same columns through mdb-reader.
    const std::string exported = ShellOutput("mdb-export -H -R '<row>' '" + File("north.mdb") + "' '" + t + "'");
    std::size_t exportedRows = 0;
    for (std::size_t p = exported.find("<row>"); p != std::string::npos; p = exported.find("<row>", p + 1)) ++exportedRows;
    EXPECT_EQ(exportedRows, rows);
    ASSERT_TRUE(peerTables.count(t));
    std::string peerColumns;
    for (const auto& c : (*peerTables[t])["columns"].items)
      peerColumns += (peerColumns.empty() ? "" : "\t") + c["name"].text;
    EXPECT_EQ(peerColumns, Lines(server)[0]);
    EXPECT_EQ((*peerTables[t])["rows"].items.size(), rows);
    EXPECT_NE(schema.find("ALTER TABLE `" + t + "` ADD PRIMARY KEY ("), std::string::npos) << schema;
  }
}

TEST_F(Jet4Cli, ATargetWithTablesIsRefusedUntilFormatted) {
  Run({"format", "--direction", "1", "--database", "Db", "--yes"});
  ASSERT_EQ(Run({"sql", "--connection", Server("Db"),
                 "CREATE TABLE [客户] ([ID] Bigint IDENTITY NOT NULL PRIMARY KEY, [名称] nVarchar(40), [备注] ntext, "
                 "[金额] money, [日期] datetime, [有效] bit, [图片] image)",
                 "INSERT INTO [客户] ([名称], [备注], [金额], [日期], [有效]) VALUES (N'张三', N'', 12.5, "
                 "'2024-01-02 03:04:05', 1)",
                 "INSERT INTO [客户] ([名称], [金额], [有效]) VALUES ('', 0, 0)"})
                .exitCode,
            0);
  auto first = Convert(2, "t.mdb", "jet4");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "导入完成\n");
  EXPECT_EQ(Sql(Access("t.mdb"), "select [ID], [名称], [备注], [金额], [日期], [有效], [图片] from [客户] order by [ID]"),
            "ID\t名称\t备注\t金额\t日期\t有效\t图片\n"
            "1\t张三\t\t12.5\t2024-01-02 03:04:05\ttrue\t\\N\n"
            "2\t\t\\N\t0\t\\N\tfalse\t\\N\n");

  // A second run would change a file that holds tables: refused, the file as it was.
  const std::string before = FileContents(File("t.mdb"));
  auto again = Convert(2, "t.mdb", "jet4");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("请先格式化导入目的数据库"), std::string::npos) << again.err;
  EXPECT_EQ(FileContents(File("t.mdb")), before);

  // An embedded file is no Jet 4 file: neither written nor formatted as one.
  ASSERT_EQ(Run({"create-access", File("e.mdb")}).exitCode, 0);
  const std::string embeddedBefore = FileContents(File("e.mdb"));
  auto notJet4 = Convert(2, "e.mdb", "jet4");
  EXPECT_EQ(notJet4.exitCode, 1);
  EXPECT_NE(notJet4.err.find("不是 Jet 4 格式"), std::string::npos) << notJet4.err;
  auto formatEmbedded = Run({"format", "--direction", "2", "--access", File("e.mdb"), "--access-format", "jet4", "--yes"});
  EXPECT_EQ(formatEmbedded.exitCode, 1);
  EXPECT_EQ(FileContents(File("e.mdb")), embeddedBefore);

  // Formatting replaces it with an empty Jet 4 database; then the run goes through again.
  auto format = Run({"format", "--direction", "2", "--access", File("t.mdb"), "--access-format", "jet4", "--yes"});
  EXPECT_EQ(format.exitCode, 0) << format.err;
  EXPECT_EQ(format.out, "数据格式化完成\n");
  EXPECT_EQ(ShellOutput("mdb-tables -1 '" + File("t.mdb") + "'"), "");
  EXPECT_EQ(ShellOutput("node '" + kDump.string() + "' '" + File("t.mdb") + "'"), "{\"tables\":[]}");
  EXPECT_EQ(Convert(2, "t.mdb", "jet4").exitCode, 0);
  EXPECT_EQ(Lines(ShellOutput("mdb-export -H '" + File("t.mdb") + "' '客户'")).size(), 2u);
}

TEST_F(Jet4Cli, TheFormatOptionIsCheckedBeforeAnythingRuns) {
  auto bad = Convert(2, "x.mdb", "jet3");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("--access-format 必须是 embedded 或 jet4"), std::string::npos);
  auto wrongWay = Convert(1, "x.mdb", "jet4");
  EXPECT_EQ(wrongWay.exitCode, 1);
  EXPECT_NE(wrongWay.err.find("只用于 --direction 2"), std::string::npos);
  EXPECT_FALSE(fs::exists(File("x.mdb")));
}

}  // namespace
