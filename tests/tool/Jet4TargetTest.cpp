// The Jet 4 target's own part of a run: the file written out of the work database, what the format cannot
// hold reported per table, and a target left as it was when the file cannot be written.
#include "tool/Jet4Target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "Shell.h"
#include "ToolTestSupport.h"
#include "db/Connection.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "db/PeerReader.h"
#include "db/engines/MdbFile.h"
#include "tool/Migrello.h"
#include "tool/Transfer.h"

namespace fs = std::filesystem;

namespace vt::tool {
namespace {

class Jet4TargetTest : public testing::ToolTest {};

TEST_F(Jet4TargetTest, WhatTheFormatCannotHoldIsReportedPerTable) {
  const std::string target = Path("out.mdb");
  TransferReport report;
  {
    Jet4Target work(target);
    db::Connection con;
    con.SetConnectionString(AccessConnectionString(work.WorkDatabase(), ""));
    // Rows of up to 4,060 bytes fit a Jet 4 page: ten full columns of Chinese text do not.
    std::string columns, wide;
    for (int k = 0; k < 10; ++k) columns += ", [C" + std::to_string(k) + "] Text(255)";
    for (int i = 0; i < 255; ++i) wide += "汉";
    con.Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY" + columns + ")");
    con.Execute("CREATE TABLE [Wide] ([ID] Counter PRIMARY KEY, [N] Bigint)");
    con.Execute("INSERT INTO [Wide] ([N]) VALUES (9007199254740993)");
    con.Execute("CREATE TABLE [NoKey] ([K] Text(10) PRIMARY KEY)");
    con.Execute("INSERT INTO [T] ([C0]) VALUES ('short')");
    std::string all;
    for (int k = 0; k < 10; ++k) all += std::string(k ? ", " : "") + "'" + wide + "'";
    con.Execute("INSERT INTO [T] ([C0], [C1], [C2], [C3], [C4], [C5], [C6], [C7], [C8], [C9]) VALUES (" + all + ")");
    con.Execute("INSERT INTO [T] ([C9]) VALUES ('short')");
    con.Execute("INSERT INTO [NoKey] ([K]) VALUES ('汉字')");
    // Jet's catalog finds relationships by name: a name with a character whose sort key is not known.
    con.Execute("CREATE TABLE [Child] ([ID] Counter PRIMARY KEY, [T] Long)");
    con.Execute("ALTER TABLE [Child] ADD CONSTRAINT [T_Child] FOREIGN KEY ([T]) REFERENCES [T] ([ID])");
    con.Close();
    report.tables.push_back({});
    report.tables.back().table = "T";
    report.tables.back().rowsRead = report.tables.back().rowsPosted = 3;
    work.Commit(report);
  }
  EXPECT_FALSE(report.Clean());
  ASSERT_EQ(report.tables.size(), 4u);
  EXPECT_EQ(report.tables[0].rowsPosted, 2);
  EXPECT_EQ(report.tables[0].rowsCancelled, 1);
  ASSERT_EQ(report.tables[0].reasons.size(), 1u);
  EXPECT_NE(report.tables[0].reasons[0].find("第 2 行没有写入: 行的长度"), std::string::npos)
      << report.tables[0].reasons[0];
  EXPECT_EQ(report.tables[1].table, "Wide");
  EXPECT_FALSE(report.tables[1].failed);  // a 64-bit integer goes into a decimal of 19 digits
  EXPECT_EQ(report.tables[1].rowsPosted, 1);
  std::map<std::string, std::string> notWritten;
  for (const auto& f : report.schemaFailures) notWritten[f.statement] += f.reason;
  ASSERT_EQ(notWritten.size(), 2u);
  EXPECT_NE(notWritten["表“Child”"].find("关系“T_Child”没有写入"), std::string::npos) << notWritten["表“Child”"];
  EXPECT_NE(notWritten["表“NoKey”"].find("列“K”的值“汉字”含有 Jet 排序键未知的字符"), std::string::npos)
      << notWritten["表“NoKey”"];

  auto file = db::engines::MdbFile::Open(target, "");
  EXPECT_EQ(file->Tables(), (std::vector<std::string>{"Child", "NoKey", "T", "Wide"}));
  EXPECT_TRUE(file->Design("NoKey")->indexes.empty());
  EXPECT_TRUE(file->Design("Child")->foreignKeys.empty());
  EXPECT_EQ(file->Design("Child")->indexes.size(), 1u);  // its key; nothing kept for the relationship
  EXPECT_EQ(file->Read("T")->RowCount(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(Path("")))  // the work folder is gone
    EXPECT_EQ(e.path().filename().string().find(".jet4-"), std::string::npos) << e.path();
}

// Indexes sorted by name, so that designs compare whatever order each side lists them in.
std::vector<db::IndexDesign> ByName(std::vector<db::IndexDesign> v) {
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return v;
}

std::string Describe(const std::vector<db::IndexDesign>& v) {
  std::string out;
  for (const auto& ix : v) {
    out += ix.name + (ix.primary ? " primary" : "") + (ix.unique ? " unique" : "") + " (";
    for (std::size_t k = 0; k < ix.columns.size(); ++k)
      out += ix.columns[k] + (k < ix.descending.size() && ix.descending[k] ? " desc" : "") + ",";
    out += ") ";
  }
  return out;
}

TEST_F(Jet4TargetTest, IndexesAndRelationshipsComeBackAsDesigned) {
  const std::string target = Path("design.mdb");
  TransferReport report;
  std::map<std::string, db::TableDesign> designed;
  const std::vector<std::string> tables = {"Customers", "Orders"};
  {
    Jet4Target work(target);
    db::Connection con;
    con.SetConnectionString(AccessConnectionString(work.WorkDatabase(), ""));
    con.Execute("CREATE TABLE [Customers] ([ID] Counter PRIMARY KEY, [Code] Text(10), [Name] Text(50), "
                "[Region] Text(20), [Score] Double, [Rank] Byte)");
    con.Execute("CREATE UNIQUE INDEX [Code] ON [Customers] ([Code])");
    con.Execute("CREATE INDEX [RegionScore] ON [Customers] ([Region], [Score] DESC)");
    con.Execute("CREATE INDEX [Rank] ON [Customers] ([Rank] DESC)");
    con.Execute("CREATE TABLE [Orders] ([OrderID] Counter PRIMARY KEY, [Customer] Long, [Placed] DateTime, "
                "[Amount] Currency, [Paid] YesNo, [Qty] Short, [Price] Decimal(12,2))");
    con.Execute("CREATE INDEX [Placed] ON [Orders] ([Placed] DESC, [Amount])");
    con.Execute("CREATE INDEX [PaidPrice] ON [Orders] ([Paid], [Price] DESC, [Qty])");
    con.Execute("ALTER TABLE [Orders] ADD CONSTRAINT [CustomersOrders] FOREIGN KEY ([Customer]) "
                "REFERENCES [Customers] ([ID]) ON DELETE CASCADE ON UPDATE CASCADE");
    const char* customers[] = {"('Alpha', 'Alpha Ltd', 'North', 1.5, 3)", "('bravo', 'Bravo', 'South', -2.25, 0)",
                               "('Charlie', 'Charlie', NULL, 0, 255)", "('Delta1', '德尔塔', 'North', -1e10, 7)",
                               "('Echo', 'Echo', 'East', NULL, NULL)", "(NULL, 'Nobody', 'South', 1e300, 1)"};
    for (const char* c : customers)
      con.Execute(std::string("INSERT INTO [Customers] ([Code], [Name], [Region], [Score], [Rank]) VALUES ") + c);
    const char* orders[] = {"(1, #2024-01-02 03:04:05#, 10.5, True, 3, -1.25)", "(1, #1999-12-31#, -4, False, -7, 0)",
                            "(2, #1899-12-30#, 0, True, 32767, 999.99)", "(2, #1850-06-01 12:00:00#, 922337203685477.5807, False, NULL, -0.01)",
                            "(4, NULL, NULL, True, -32768, NULL)", "(NULL, #2100-01-01#, 1, False, 0, 12345.67)"};
    for (const char* o : orders)
      con.Execute(std::string("INSERT INTO [Orders] ([Customer], [Placed], [Amount], [Paid], [Qty], [Price]) VALUES ") + o);
    for (const auto& t : tables) designed[t] = con.session().Design(t);
    con.Close();
    work.Commit(report);
  }
  EXPECT_TRUE(report.schemaFailures.empty()) << report.schemaFailures[0].reason;
  EXPECT_TRUE(report.Clean());

  // Our reader gives the design back.
  auto file = db::engines::MdbFile::Open(target, "");
  for (const auto& t : tables) {
    SCOPED_TRACE(t);
    const auto back = file->Design(t);
    ASSERT_TRUE(back);
    EXPECT_EQ(Describe(ByName(back->indexes)), Describe(ByName(designed[t].indexes)));
    ASSERT_EQ(back->foreignKeys.size(), designed[t].foreignKeys.size());
    for (std::size_t i = 0; i < back->foreignKeys.size(); ++i) {
      const auto &a = back->foreignKeys[i], &b = designed[t].foreignKeys[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.columns, b.columns);
      EXPECT_EQ(a.refTable, b.refTable);
      EXPECT_EQ(a.refColumns, b.refColumns);
      EXPECT_EQ(a.cascadeDelete, b.cascadeDelete);
      EXPECT_EQ(a.cascadeUpdate, b.cascadeUpdate);
    }
  }
  EXPECT_EQ(designed["Orders"].foreignKeys.size(), 1u);

  // mdbtools reads the indexes and the relationship.
  const std::string schema = vt_test::ShellOutput("mdb-schema --indexes --relations '" + target + "' mysql");
  for (const char* expected :
       {"ALTER TABLE `Customers` ADD PRIMARY KEY (`ID`);", "ALTER TABLE `Customers` ADD UNIQUE INDEX `Code` (`Code`);",
        "ALTER TABLE `Customers` ADD INDEX `RegionScore` (`Region`, `Score` DESC);",
        "ALTER TABLE `Orders` ADD INDEX `Placed` (`Placed` DESC, `Amount`);",
        "ALTER TABLE `Orders` ADD INDEX `PaidPrice` (`Paid`, `Price` DESC, `Qty`);",
        "FOREIGN KEY (`Customer`) REFERENCES `Customers`(`ID`)", "ON UPDATE CASCADE", "ON DELETE CASCADE"})
    EXPECT_NE(schema.find(expected), std::string::npos) << expected << "\n" << schema;

  // mdb-reader reads every row.
  const peer::Json json = peer::Read(target);
  std::map<std::string, std::size_t> rows;
  for (const auto& t : json["tables"].items) rows[t["name"].text] = t["rows"].items.size();
  EXPECT_EQ(rows["Customers"], 6u);
  EXPECT_EQ(rows["Orders"], 6u);
}

TEST_F(Jet4TargetTest, AFileThatCannotBeWrittenLeavesTheTargetAsItWas) {
  const std::string target = Path("keep.mdb");
  db::engines::CreateEmptyJet4(target, 45000);
  std::ifstream in(target, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TransferReport report;
  {
    Jet4Target work(target);
    db::Connection con;
    con.SetConnectionString(AccessConnectionString(work.WorkDatabase(), ""));
    con.Execute("CREATE TABLE [T] ([ID] Long PRIMARY KEY)");
    con.Close();
    // The work database is gone: nothing can be written.
    fs::remove(work.WorkDatabase());
    EXPECT_THROW(work.Commit(report), std::exception);
  }
  std::ifstream again(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
  EXPECT_EQ(Jet4TargetRefusal(target), std::nullopt);  // still a Jet 4 file without tables
}

// The rows of a transfer go straight into the file, batch after batch: a row the work database's column
// refuses is refused alone, a table without the source's key is numbered, and a run that is not committed
// leaves the target as it was.
TEST_F(Jet4TargetTest, TransferredRowsStreamIntoTheFileAcrossBatches) {
  auto sql = NewDatabase("Src");
  sql->Execute("CREATE TABLE [T] ([ID] int IDENTITY PRIMARY KEY, [Name] nvarchar(300), [N] int)");
  sql->Execute("CREATE TABLE [NoId] ([K] int, [V] nvarchar(10))");
  for (int i = 1; i <= 25; ++i) {
    const std::string name = i == 12 ? std::string(300, 'x') : "名" + std::to_string(i);
    sql->Execute("INSERT INTO [T] ([Name], [N]) VALUES (N'" + name + "', " + (i % 5 ? std::to_string(i * 7) : "NULL") + ")");
  }
  sql->Execute("INSERT INTO [NoId] ([K], [V]) VALUES (5, N'五'), (NULL, N'空'), (-3, NULL)");

  const std::string target = Path("stream.mdb");
  const std::string kept = "no Jet 4 file yet";
  std::ofstream(Path("stopped.mdb")) << kept;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    Jet4Target work(commit ? target : Path("stopped.mdb"));
    db::Connection con;
    con.SetConnectionString(AccessConnectionString(work.WorkDatabase(), ""));
    TDataTransfer transfer(con, *sql, "Src", TransferPorts{});
    transfer.SetBatchRows(7);
    transfer.TransferDatabase(2);
    // A row put into the work database itself cannot follow the table's rows already in the file.
    con.Execute("INSERT INTO [NoId] ([K]) VALUES (1)");
    con.Close();
    TransferReport report = transfer.Report();
    ASSERT_EQ(report.tables.size(), 2u);
    const TableReport& t = report.tables[0].table == "T" ? report.tables[0] : report.tables[1];
    EXPECT_EQ(t.rowsRead, 25);
    EXPECT_EQ(t.rowsPosted, 24);
    EXPECT_EQ(t.rowsCancelled, 1);
    ASSERT_FALSE(t.reasons.empty());
    EXPECT_NE(t.reasons[0].find("第 12 行没有导入"), std::string::npos) << t.reasons[0];
    if (!commit) continue;
    work.Commit(report);
    ASSERT_EQ(report.schemaFailures.size(), 1u);
    EXPECT_EQ(report.schemaFailures[0].statement, "表“NoId”");
    EXPECT_NE(report.schemaFailures[0].reason.find("工作数据库中的 1 行没有写入"), std::string::npos);
  }
  std::ifstream in(Path("stopped.mdb"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept);
  for (const auto& e : fs::directory_iterator(Path("")))  // no work folder is left
    EXPECT_EQ(e.path().filename().string().find(".jet4-"), std::string::npos) << e.path();

  auto file = db::engines::MdbFile::Open(target, "");
  auto rows = file->Read("T");
  std::vector<std::string> got;
  for (std::vector<db::Variant> row; rows->Next(row);)
    got.push_back(row[0].AsText() + "|" + row[1].AsText() + "|" + (row[2].IsNull() ? "NULL" : row[2].AsText()));
  ASSERT_EQ(got.size(), 24u);
  EXPECT_EQ(got[0], "1|名1|7");
  EXPECT_EQ(got[4], "5|名5|NULL");
  EXPECT_EQ(got[11], "13|名13|91");  // row 12 was refused; the keys stay as they were
  EXPECT_EQ(got[23], "25|名25|NULL");
  EXPECT_EQ(file->Design("T")->indexes.size(), 1u);  // the key, built from the rows in the file
  auto numbered = file->Read("NoId");
  got.clear();
  for (std::vector<db::Variant> row; numbered->Next(row);) {
    std::string line;
    for (const auto& v : row) line += (v.IsNull() ? "NULL" : v.AsText()) + "|";
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1|5|五|", "2|NULL|空|", "3|-3|NULL|"}));
}

TEST_F(Jet4TargetTest, TargetsThatCanBeWritten) {
  EXPECT_EQ(Jet4TargetRefusal(Path("missing.mdb")), std::nullopt);
  db::engines::CreateAccessDatabase(Path("embedded.mdb"), "");
  EXPECT_EQ(Jet4TargetRefusal(Path("embedded.mdb")), std::string(kJet4TargetNotJet4));
  const std::string jet3 = (fs::path(VT_FIXTURES) / "access" / "nwind.mdb").string();
  EXPECT_EQ(Jet4TargetRefusal(jet3), std::string(kJet4TargetNotJet4));
  EXPECT_EQ(ParseAccessFormat(" JET4 "), AccessFormat::Jet4);
  EXPECT_EQ(ParseAccessFormat("Embedded"), AccessFormat::Embedded);
  EXPECT_EQ(ParseAccessFormat("mdb"), std::nullopt);
}

TEST_F(Jet4TargetTest, TheWindowReadsTheFormatFromItsSettings) {
  fs::create_directories(Path("exe/param"));
  struct Case {
    const char* ini;
    AccessFormat want;
  } cases[] = {{"[Options]\nAccessFormat=jet4\n", AccessFormat::Jet4},
               {"[options]\naccessformat = JET4\n", AccessFormat::Jet4},
               {"[Options]\nAccessFormat=embedded\n", AccessFormat::Embedded},
               {"[Options]\nAccessFormat=mdb\n", AccessFormat::Embedded},
               {"[SOFTWARELIST]\nLISTNUM=0\n", AccessFormat::Embedded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    std::ofstream(Path("exe/param/Migrello.ini"), std::ios::trunc) << c.ini;
    MemoryMigrelloView view;
    TMigrelloController controller(view, MigrelloPorts{});
    controller.LoadProgramList(Path("exe"));
    EXPECT_EQ(controller.GetAccessFormat(), c.want);
  }
}

}  // namespace
}  // namespace vt::tool
