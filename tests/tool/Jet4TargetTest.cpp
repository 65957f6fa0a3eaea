// The Jet 4 target's own part of a run: the file written out of the work database, what the format cannot
// hold reported per table, and a target left as it was when the file cannot be written.
#include "tool/Jet4Target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ToolTestSupport.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "db/engines/MdbFile.h"
#include "tool/Migrello.h"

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
    con.Execute("INSERT INTO [NoKey] ([K]) VALUES ('a')");
    con.Close();
    report.tables.push_back({});
    report.tables.back().table = "T";
    report.tables.back().rowsRead = report.tables.back().rowsPosted = 3;
    work.Commit(report);
  }
  EXPECT_FALSE(report.Clean());
  ASSERT_EQ(report.tables.size(), 3u);
  EXPECT_EQ(report.tables[0].rowsPosted, 2);
  EXPECT_EQ(report.tables[0].rowsCancelled, 1);
  ASSERT_EQ(report.tables[0].reasons.size(), 1u);
  EXPECT_NE(report.tables[0].reasons[0].find("第 2 行没有写入: 行的长度"), std::string::npos)
      << report.tables[0].reasons[0];
  EXPECT_EQ(report.tables[1].table, "Wide");
  EXPECT_FALSE(report.tables[1].failed);  // a 64-bit integer goes into a decimal of 19 digits
  EXPECT_EQ(report.tables[1].rowsPosted, 1);
  ASSERT_EQ(report.schemaFailures.size(), 1u);
  EXPECT_NE(report.schemaFailures[0].reason.find("主键列“K”"), std::string::npos);

  auto file = db::engines::MdbFile::Open(target, "");
  EXPECT_EQ(file->Tables(), (std::vector<std::string>{"NoKey", "T", "Wide"}));
  EXPECT_EQ(file->Read("T")->RowCount(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(Path("")))  // the work folder is gone
    EXPECT_EQ(e.path().filename().string().find(".jet4-"), std::string::npos) << e.path();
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
