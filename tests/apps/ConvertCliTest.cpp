// veltrane convert, format and test-connection as a user runs them, on the embedded engines behind a
// private Engines.ini.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TestDir.h"
#include "RunProgram.h"
#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "tool/Commands.h"
#include "tool/Migrello.h"
#include "tool/Schema.h"
#include "tool/ConnectionStrings.h"

namespace fs = std::filesystem;
using vt::testing::RunProgram;

namespace {

class ConvertCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("vt-convert", fs::temp_directory_path());
    std::ofstream(dir_ / "Engines.ini") << "[SQLOLEDB.1]\nEngine=embedded\nRoot=" << (dir_ / "servers").string() << "\n";
    settings_ = std::make_shared<vt::db::EngineSettings>();
    settings_->sqlServerRoot = (dir_ / "servers").string();
    vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
  }
  void TearDown() override { fs::remove_all(dir_); }

  vt::testing::ProgramResult Run(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"--engines", (dir_ / "Engines.ini").string(), "--trace-sql", Trace()});
    return RunProgram("veltrane", args, in);
  }
  std::string Trace() const { return (dir_ / "trace.sql").string(); }
  std::string TraceText() const {
    std::ifstream f(Trace());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static vt::tool::SqlServerLogin Local() {
    vt::tool::SqlServerLogin l;
    l.server = "(local)";
    return l;
  }
  std::unique_ptr<vt::db::Connection> Access(const std::string& file, bool create) {
    if (create) vt::db::engines::CreateAccessDatabase((dir_ / file).string(), "");
    auto c = std::make_unique<vt::db::Connection>(settings_);
    c->SetConnectionString(vt::tool::AccessConnectionString((dir_ / file).string(), ""));
    return c;
  }
  std::unique_ptr<vt::db::Connection> Database(const std::string& name, bool create) {
    if (create) {
      vt::db::Connection master(settings_);
      master.SetConnectionString(vt::tool::TestConnectionString(Local()));
      master.Execute("CREATE DATABASE [" + name + "]");
    }
    auto c = std::make_unique<vt::db::Connection>(settings_);
    c->SetConnectionString(vt::tool::WorkConnectionString(Local(), name));
    return c;
  }
  static std::int64_t Count(vt::db::Connection& c, const std::string& table) {
    vt::db::Query q(c);
    q.SetSql("select * from [" + table + "]");
    q.Open();
    return q.RecordCount();
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::shared_ptr<vt::db::EngineSettings> settings_;
};

TEST_F(ConvertCli, HelpOnEachCommand) {
  for (const char* cmd : {"convert", "format", "test-connection"}) {
    auto r = Run({cmd, "--help"});
    EXPECT_EQ(r.exitCode, 0) << cmd;
    EXPECT_NE(r.out.find("用法: veltrane " + std::string(cmd)), std::string::npos) << cmd;
    EXPECT_NE(Run({"--help"}).out.find(cmd), std::string::npos) << cmd;
  }
  auto bad = Run({"convert", "--direction", "3", "--access", "a", "--server", "s", "--database", "d"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("--direction"), std::string::npos);
}

TEST_F(ConvertCli, ConvertReportsFailedTablesAndExitsTwo) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [Price(1)] Currency, [名称] Text(20))");
    a->Execute("CREATE TABLE [NoId] ([Name] Text(20))");
    a->Execute("CREATE TABLE [W] ([ID] Counter PRIMARY KEY, [N] Long)");
    for (int i = 0; i < 3; ++i) a->Execute("INSERT INTO [T] ([Price(1)], [名称]) VALUES (1.5, '甲')");
    a->Execute("INSERT INTO [W] ([N]) VALUES (7)");
  }
  Database("Db", true);
  auto r = Run({"convert", "--direction", "1", "--access", File("src.mdb"), "--server", "(local)", "--database", "Db",
                "--report", File("报告.csv")});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  std::istringstream lines(r.out);
  std::string first, last;
  std::getline(lines, first);
  std::getline(lines, last);
  EXPECT_EQ(first.rfind("失败: NoId: ", 0), 0u) << r.out;
  EXPECT_NE(first.find("ID"), std::string::npos);
  EXPECT_EQ(last, "导入完成");
  EXPECT_NE(r.err.find("3/3"), std::string::npos);  // the table bar on standard error
  // The line starts once both bars know their ranges: never a bar of the default 100.
  EXPECT_EQ(r.err.find("/100"), std::string::npos) << r.err;
  // The report file: one row per table, the failed one with its reason; quotes and commas kept in a field.
  std::ifstream csv(File("报告.csv"), std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report.rfind("\xEF\xBB\xBF数据表,读取,导入,取消,未写入的值,原因\r\nT,3,3,0,0,\r\nNoId,0,0,0,0,", 0), 0u) << report;
  EXPECT_NE(report.find("\r\nW,1,1,0,0,\r\n"), std::string::npos) << report;
  EXPECT_NE(TraceText().find("Alter Table [T] Add [Price(1)] money CONSTRAINT [VT_Db_T_Price_1_] Default(0)\n"),
            std::string::npos);
  auto db = Database("Db", false);
  EXPECT_EQ(Count(*db, "T"), 3);
  EXPECT_EQ(Count(*db, "W"), 1);

  // Back the other way into an empty Access file, with a login and password.
  ASSERT_EQ(Run({"server", "add-login", "(local)", "--user", "tool", "--password-stdin"}, "s;e cret\n").exitCode, 0);
  Access("back.mdb", true);
  auto back = Run({"convert", "--direction", "2", "--access", File("back.mdb"), "--server", "(local)", "--database",
                   "Db", "--user", "tool", "--password-stdin"},
                  "s;e cret\n");
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(back.out, "导入完成\n");
  auto b = Access("back.mdb", false);
  EXPECT_EQ(Count(*b, "T"), 3);
}

// Exit 2 whenever the run completed but something did not go through, even with no failed table.
TEST_F(ConvertCli, ConvertExitsTwoWhenAnythingIsLeftBehind) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [K] ([ID] Counter PRIMARY KEY, [Code] Text(10))");
    a->Execute("INSERT INTO [K] ([Code]) VALUES ('a')");
    a->Execute("INSERT INTO [K] ([Code]) VALUES (NULL)");
  }
  auto db = Database("Db", true);
  db->Execute("CREATE TABLE [K] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [Code] nvarchar(10) NOT NULL)");
  const std::vector<std::string> convert = {"convert", "--direction", "1", "--access", File("src.mdb"),
                                            "--server", "(local)", "--database", "Db"};
  auto cancelled = Run(convert);
  EXPECT_EQ(cancelled.exitCode, 2) << cancelled.err;
  EXPECT_EQ(cancelled.out, "导入完成\n");
  EXPECT_NE(cancelled.err.find("取消 1 行"), std::string::npos) << cancelled.err;

  // Clean into the empty table: 0; again into the table that now has rows: the keys are renumbered, 2.
  db->Execute("DELETE FROM [K]");
  Access("src.mdb", false)->Execute("DELETE FROM [K] WHERE [Code] IS NULL");
  auto clean = Run(convert);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  auto renumbered = Run(convert);
  EXPECT_EQ(renumbered.exitCode, 2) << renumbered.err;
  EXPECT_NE(renumbered.err.find("重新编号"), std::string::npos) << renumbered.err;
  EXPECT_EQ(renumbered.out, "导入完成\n");
}

// A blank database name would reach the login's default database, master: refused before connecting.
TEST_F(ConvertCli, BlankDatabaseConnectsNothing) {
  Access("src.mdb", true)->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
  for (const char* blank : {"", "  "}) {
    auto convert = Run({"convert", "--direction", "1", "--access", File("src.mdb"), "--server", "(local)",
                        "--database", blank});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(convert.out, "");
    EXPECT_NE(convert.err.find(vt::tool::kNoDatabase), std::string::npos) << convert.err;
    auto format = Run({"format", "--direction", "1", "--database", blank, "--yes"});
    EXPECT_EQ(format.exitCode, 1);
    EXPECT_NE(format.err.find(vt::tool::kNoDatabase), std::string::npos) << format.err;
    EXPECT_EQ(format.err.find("没有确认"), std::string::npos) << format.err;
  }
  EXPECT_EQ(TraceText(), "");
  auto master = Database("master", false);
  master->Open();
  EXPECT_FALSE(vt::tool::ContainsName(master->TableNames(), "T"));
}

TEST_F(ConvertCli, ConvertWithoutItsDatabasesFails) {
  auto r = Run({"convert", "--direction", "1", "--access", File("none.mdb"), "--server", "(local)", "--database",
                "Nowhere"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "导入失败\n");
  EXPECT_NE(r.err.find("ACCESS数据库文件的所在路径有误,找不到该数据库文件"), std::string::npos);
}

TEST_F(ConvertCli, FormatAsksOrTakesYesAndCreatesAMissingDatabase) {
  {
    auto a = Access("dst.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("INSERT INTO [T] ([N]) VALUES (1)");
  }
  // No terminal and no --yes: nothing happens.
  auto no = Run({"format", "--direction", "2", "--access", File("dst.mdb")});
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_EQ(Count(*Access("dst.mdb", false), "T"), 1);

  auto yes = Run({"format", "--direction", "2", "--access", File("dst.mdb"), "--yes"});
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(yes.out, "数据格式化完成\n");
  EXPECT_EQ(Count(*Access("dst.mdb", false), "T"), 0);

  // A program database that is not there is created on the server.
  auto create = Run({"format", "--direction", "1", "--database", "新库", "--yes"});
  EXPECT_EQ(create.exitCode, 0) << create.err;
  EXPECT_EQ(create.out, "数据格式化完成\n");
  EXPECT_NE(TraceText().find("CREATE DATABASE [新库]\n"), std::string::npos);
  auto db = Database("新库", false);
  EXPECT_NO_THROW(db->Open());

  auto unreachable = Run({"format", "--direction", "1", "--server", "nosuch", "--database", "X", "--yes"});
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_EQ(unreachable.out, "SqlServer数据库服务器连接有误!!\n");
}

TEST_F(ConvertCli, TestConnection) {
  EXPECT_EQ(Run({"test-connection", "--server", "(local)"}).out, "测试连接成功\n");
  auto missing = Run({"test-connection", "--server", "elsewhere"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "初始化提供者时发生错误,测试连接失败\n");
  ASSERT_EQ(Run({"server", "add-login", "(local)", "--user", "u", "--password-stdin"}, "right\n").exitCode, 0);
  EXPECT_EQ(Run({"test-connection", "--user", "u", "--password-stdin"}, "right\n").exitCode, 0);
  EXPECT_EQ(Run({"test-connection", "--user", "u", "--password-stdin"}, "wrong\n").exitCode, 1);
}

// A real Access file from Windows: the Northwind tables have no ID column, so each is reported as failed
// with that reason, and the run still completes.
TEST_F(ConvertCli, NorthwindTablesWithoutIdAreReported) {
  const fs::path fixture = fs::path(VT_FIXTURES) / "access" / "nwind.mdb";
  ASSERT_TRUE(fs::exists(fixture)) << fixture;
  fs::copy_file(fixture, dir_ / "nwind.mdb");
  Database("NW", true);
  auto r = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database", "NW"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  ASSERT_GE(out.size(), 9u);
  EXPECT_EQ(out.back(), "导入完成");
  out.pop_back();
  for (const char* table : {"Customers", "Orders", "Order Details", "Products"}) {
    const std::string prefix = std::string("失败: ") + table + ": ";
    bool found = false;
    for (const auto& line : out) found = found || line.rfind(prefix, 0) == 0;
    EXPECT_TRUE(found) << table << "\n" << r.out;
  }
  for (const auto& line : out) {
    EXPECT_EQ(line.rfind("失败: ", 0), 0u) << line;
    EXPECT_NE(line.find("没有 ID 列"), std::string::npos) << line;
  }
  // The file itself is untouched.
  EXPECT_EQ(fs::file_size(fixture), fs::file_size(dir_ / "nwind.mdb"));
}

// On a terminal the question is asked; only yes formats.
TEST_F(ConvertCli, FormatAsksOnATerminal) {
  {
    auto a = Access("dst.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("INSERT INTO [T] ([N]) VALUES (1)");
  }
  vt::db::SetDefaultEngineSettings(settings_);
  for (const char* answer : {"n\n", "y\n"}) {
    std::istringstream in(answer);
    std::ostringstream out, err;
    const int rc = vt::tool::FormatCommand({"--direction", "2", "--access", File("dst.mdb")}, in, out, err, true);
    EXPECT_NE(err.str().find("您确定要格式化导入目的数据库么?"), std::string::npos);
    EXPECT_EQ(rc, answer[0] == 'y' ? 0 : 1);
    EXPECT_EQ(Count(*Access("dst.mdb", false), "T"), answer[0] == 'y' ? 0 : 1);
  }
  vt::db::SetDefaultEngineSettings(nullptr);
}

}  // namespace
