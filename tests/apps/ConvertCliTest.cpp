// veltrane convert, format and test-connection as a user runs them, on the embedded engines behind a
// private Engines.ini.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "RunProgram.h"
#include "Shell.h"
#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Error.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "tool/Commands.h"
#include "tool/Migrello.h"
#include "tool/Schema.h"
#include "tool/ConnectionStrings.h"
#include "tool/Transfer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class ConvertCli : public vt::testing::EmbeddedCliTest {
 protected:
  ConvertCli() : EmbeddedCliTest("vt-convert") {}
  void SetUp() override {
    EmbeddedCliTest::SetUp();
    settings_ = std::make_shared<vt::db::EngineSettings>();
    settings_->sqlServerRoot = (dir_ / "servers").string();
    vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
  }

  vt::testing::ProgramResult Run(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"--trace-sql", Trace()});
    return EmbeddedCliTest::Run(std::move(args), in);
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
  // A new Access file whose table T holds `rows` (a power of two) rows, doubled statement by statement;
  // returns the rows it holds.
  std::int64_t BigTable(const std::string& file, std::int64_t rows, const std::string& id) {
    auto a = Access(file, true);
    a->Execute("CREATE TABLE [T] (" + id + ", [N] Long, [S] Text(20))");
    a->Execute("INSERT INTO [T] ([N], [S]) VALUES (1, '第一行')");
    for (std::int64_t have = 1; have < rows; have *= 2)
      a->Execute("INSERT INTO [T] ([N], [S]) SELECT [N] + " + std::to_string(have) + ", [S] FROM [T]");
    return Count(*a, "T");
  }
  // Waits (two minutes at most) until the convert `pid` has committed rows of table T into database Db, or
  // has ended; it is not reaped.
  void WaitForFirstBatch(pid_t pid) {
    const std::string file = (dir_ / "servers" / "(local)" / "Db.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto rows = [db]() -> std::int64_t {
      sqlite3_stmt* st = nullptr;
      std::int64_t n = -1;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"T\"", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
      return n;
    };
    siginfo_t info{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (rows() < 1 && std::chrono::steady_clock::now() < deadline) {
      info.si_pid = 0;
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sqlite3_close(db);
  }
  // A veltrane convert of the Access file into database Db, running on its own, both outputs into `out`.
  pid_t StartConvert(const std::string& access, const fs::path& out) {
    const std::string exe = std::string(VT_BIN_DIR) + "/veltrane";
    std::vector<std::string> args = {exe,      "--engines", EnginesIni(), "convert",   "--direction", "1",
                                     "--access", File(access), "--server", "(local)", "--database",  "Db"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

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
    // A view whose table is gone: its field kinds cannot be read, and the table fails.
    a->Execute("CREATE TABLE [Gone] ([Name] Text(20))");
    a->Execute("CREATE VIEW [Broken] AS SELECT [Name] FROM [Gone]");
    a->Execute("DROP TABLE [Gone]");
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
  EXPECT_EQ(first.rfind("失败: Broken: ", 0), 0u) << r.out;
  EXPECT_NE(first.find("无法读取数据表的字段类型"), std::string::npos) << first;
  EXPECT_EQ(last, "导入完成");
  EXPECT_NE(r.err.find("3/3"), std::string::npos);  // the table bar on standard error
  // The line starts once both bars know their ranges: never a bar of the default 100.
  EXPECT_EQ(r.err.find("/100"), std::string::npos) << r.err;
  // The report file: one row per table, the failed one with its reason; quotes and commas kept in a field.
  std::ifstream csv(File("报告.csv"), std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report.rfind("\xEF\xBB\xBF数据表,读取,导入,取消,未写入的值,改变的值,原因\r\nT,3,3,0,0,0,\r\n", 0), 0u)
      << report;
  EXPECT_NE(report.find("\r\nBroken,0,0,0,0,0,"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nW,1,1,0,0,0,\r\n"), std::string::npos) << report;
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

// A real Access file from Windows (Jet 3): none of the Northwind tables has an ID column; each is copied
// whole, the target's ID numbering the rows in the order they were read. Its names hold letters outside GBK
// (Königlich, Luleå): with --unicode-text every value arrives as it was; without, varchar makes them '?' and
// the report counts exactly the values that changed.
TEST_F(ConvertCli, NorthwindConvertsEveryTable) {
  const fs::path fixture = fs::path(VT_FIXTURES) / "access" / "nwind.mdb";
  ASSERT_TRUE(fs::exists(fixture)) << fixture;
  fs::copy_file(fixture, dir_ / "nwind.mdb");
  auto source = Access("nwind.mdb", false);
  source->Open();
  const auto tables = source->TableNames();
  ASSERT_EQ(tables.size(), 9u);
  Database("NW", true);
  Database("GBK", true);

  auto unicode = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)",
                      "--database", "NW", "--unicode-text"});
  EXPECT_EQ(unicode.exitCode, 0) << unicode.err;
  EXPECT_EQ(unicode.out, "导入完成\n");
  auto plain = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)",
                    "--database", "GBK", "--report", File("nw.csv")});
  EXPECT_EQ(plain.exitCode, 2) << plain.err;
  EXPECT_EQ(plain.out, "导入完成\n");
  std::ifstream csv(File("nw.csv"), std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());

  // Every value of every table, compared with the source as read: bytes as bytes, the rest as text (a Long
  // arrives in a Float column, so 7 and 7.0 both read "7"). A NULL arrives NULL, a number too, not as the
  // column's default 0 (Employees.ReportsTo).
  auto text = [](const vt::db::Variant& v) { return v.IsNull() ? std::string("NULL") : v.AsText(); };
  auto same = [](const vt::db::Variant& a, const vt::db::Variant& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    if (a.type() == vt::db::Variant::Type::Bytes || b.type() == vt::db::Variant::Type::Bytes)
      return a.AsBytes() == b.AsBytes();
    return a.AsText() == b.AsText();
  };
  auto nw = Database("NW", false);
  auto gbk = Database("GBK", false);
  std::int64_t changedInAll = 0;
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    vt::db::Query from(*source);
    from.SetSql("select * from [" + table + "]");
    from.Open();
    std::string columns;
    for (std::size_t i = 0; i < from.FieldCount(); ++i)
      columns += (i ? ", [" : "[") + from.FieldAt(i).Name() + "]";
    vt::db::Query intact(*nw), changed(*gbk);
    for (auto* q : {&intact, &changed}) {
      q->SetSql("select " + columns + " from [" + table + "] order by [ID]");
      q->Open();
      EXPECT_EQ(q->RecordCount(), from.RecordCount());
    }
    std::int64_t differ = 0, row = 0, firstRow = 0;
    for (; !from.Eof() && !intact.Eof() && !changed.Eof(); from.Next(), intact.Next(), changed.Next()) {
      ++row;
      for (std::size_t i = 0; i < from.FieldCount(); ++i) {
        const vt::db::Variant& v = from.FieldAt(i).Value();
        EXPECT_TRUE(same(v, intact.FieldAt(i).Value())) << from.FieldAt(i).Name() << " row " << row << ": "
                                                         << text(v) << " / " << text(intact.FieldAt(i).Value());
        if (!same(v, changed.FieldAt(i).Value())) {
          if (!differ++) firstRow = row;
          const std::string got = text(changed.FieldAt(i).Value());
          EXPECT_NE(got.find('?'), std::string::npos) << got;
          EXPECT_EQ(from.FieldAt(i).Kind(), vt::db::FieldKind::WideString) << from.FieldAt(i).Name();
        }
      }
    }
    EXPECT_TRUE(from.Eof() && intact.Eof() && changed.Eof());
    const std::string counts = std::to_string(row) + "," + std::to_string(row) + ",0,0," + std::to_string(differ) + ",";
    EXPECT_NE(report.find("\r\n" + table + "," + counts), std::string::npos) << counts << "\n" << report;
    if (differ) {
      EXPECT_NE(report.find("第一个在第 " + std::to_string(firstRow) + " 行"), std::string::npos) << report;
    }
    changedInAll += differ;
  }
  EXPECT_GT(changedInAll, 0);
  // The file itself is untouched.
  EXPECT_EQ(fs::file_size(fixture), fs::file_size(dir_ / "nwind.mdb"));
}

// Text outside GBK into a varchar column: written with '?', counted with its first row, exit 2; with
// --unicode-text the column is nvarchar and the value arrives whole.
TEST_F(ConvertCli, TextOutsideGbkIsReportedOrKeptWithUnicodeText) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [名称] Text(20))");
    for (const char* v : {"甲", "ääkkösiä", "乙", "한국어"})
      a->Execute(std::string("INSERT INTO [T] ([名称]) VALUES ('") + v + "')");
  }
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    const std::string db = unicode ? "U" : "G";
    Database(db, true);
    std::vector<std::string> args = {"convert",  "--direction", "1",  "--access", File("src.mdb"), "--server",
                                     "(local)", "--database",  db,   "--report", File(db + ".csv")};
    if (unicode) args.push_back("--unicode-text");
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, unicode ? 0 : 2) << r.err;
    EXPECT_EQ(r.out, "导入完成\n");
    std::ifstream csv(File(db + ".csv"), std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    auto target = Database(db, false);
    vt::db::Query q(*target);
    q.SetSql("select [名称] from [T] where [ID] = 2");
    q.Open();
    if (unicode) {
      EXPECT_EQ(q.FieldAt(0).AsString(), "ääkkösiä");
      EXPECT_NE(report.find("\r\nT,4,4,0,0,0,\r\n"), std::string::npos) << report;
      EXPECT_EQ(r.err.find("改变的值"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(q.FieldAt(0).AsString(), "??kk?si?");
      EXPECT_NE(report.find("\r\nT,4,4,0,0,2,"), std::string::npos) << report;
      EXPECT_NE(report.find("第一个在第 2 行, 列: 名称"), std::string::npos) << report;
      EXPECT_NE(r.err.find("改变的值 2 个"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("第一个在第 2 行, 列: 名称"), std::string::npos) << r.err;
    }
  }
}

// Access 2016 files: a Large Number column arrives whole in a bigint column; an attachment column brings
// its file names, and its files arrive as rows of the table's attachment table with their owning row's key
// and their bytes.
TEST_F(ConvertCli, LargeNumbersArriveWholeAndAttachmentsAsRowsOfTheirOwn) {
  for (const char* name : {"data_V2016_bigint.accdb", "data_V2016_attachments.accdb"})
    fs::copy_file(fs::path(VT_FIXTURES) / "access-peer" / name, dir_ / name);
  Database("Big", true);
  auto big = Run({"convert", "--direction", "1", "--access", File("data_V2016_bigint.accdb"), "--server", "(local)",
                  "--database", "Big"});
  EXPECT_EQ(big.exitCode, 0) << big.err;
  EXPECT_NE(TraceText().find("Alter Table [Table] Add [Numeric] bigint CONSTRAINT [VT_Big_Table_Numeric] Default(0)\n"),
            std::string::npos)
      << TraceText();
  {
    auto db = Database("Big", false);
    vt::db::Query q(*db);
    q.SetSql("select [Numeric] from [Table] order by [ID]");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldAt(0).Kind(), vt::db::FieldKind::Largeint);
    EXPECT_EQ(q.FieldAt(0).Value(), vt::db::Variant(std::int64_t{42}));
  }

  Database("Att", true);
  auto att = Run({"convert", "--direction", "1", "--access", File("data_V2016_attachments.accdb"), "--server",
                  "(local)", "--database", "Att"});
  EXPECT_EQ(att.exitCode, 0) << att.err;
  EXPECT_EQ(att.out, "导入完成\n");
  auto db = Database("Att", false);
  vt::db::Query names(*db);
  names.SetSql("select [Attachments] from [Table1] where [ID] = 3");
  names.Open();
  ASSERT_FALSE(names.Eof());
  EXPECT_EQ(names.FieldAt(0).AsString(), "attachment1.txt; attachment2.txt; attachment3.txt");
  vt::db::Query files(*db);
  files.SetSql("select [主表_ID], [附件列], [文件名], [文件类型], [文件数据] from [Table1_附件] order by [ID]");
  files.Open();
  const std::vector<std::pair<int, int>> expected = {{2, 1}, {3, 1}, {3, 2}, {3, 3}};  // owning ID, file number
  for (const auto& [id, n] : expected) {
    ASSERT_FALSE(files.Eof());
    const std::string file = "attachment" + std::to_string(n) + ".txt";
    const std::string content = "Attachment " + std::to_string(n);
    EXPECT_EQ(files.FieldAt(0).Value(), vt::db::Variant(std::int64_t{id}));
    EXPECT_EQ(files.FieldAt(1).AsString(), "Attachments");
    EXPECT_EQ(files.FieldAt(2).AsString(), file);
    EXPECT_EQ(files.FieldAt(3).AsString(), "txt");
    EXPECT_EQ(files.FieldAt(4).Value().AsBytes(), vt::db::Bytes(content.begin(), content.end()));
    files.Next();
  }
  EXPECT_TRUE(files.Eof());
}

// An .accdb encrypted with its password (agile AES) converts with that password from standard input;
// nothing decrypted stays in TMPDIR.
TEST_F(ConvertCli, EncryptedAccdbConvertsWithItsPassword) {
  fs::copy_file(fs::path(VT_FIXTURES) / "access-peer" / "password_data_V2010_with-password.accdb",
                dir_ / "locked.accdb");
  fs::create_directories(dir_ / "tmp");
  const char* oldTmp = getenv("TMPDIR");
  const std::string keep = oldTmp ? oldTmp : "";
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  Database("Db", true);
  const std::vector<std::string> args = {"convert", "--direction", "1", "--access", File("locked.accdb"),
                                         "--server", "(local)", "--database", "Db", "--access-password-stdin"};
  auto wrong = Run(args, "Password\n");
  EXPECT_EQ(wrong.exitCode, 1) << wrong.out << wrong.err;
  EXPECT_NE((wrong.out + wrong.err).find("密码无效"), std::string::npos) << wrong.out << wrong.err;
  auto r = Run(args, "password\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "导入完成\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  if (oldTmp) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");

  auto db = Database("Db", false);
  vt::db::Query q(*db);
  q.SetSql("select [ID], [Data] from [Table1] order by [ID]");
  q.Open();
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (; !q.Eof(); q.Next()) rows.emplace_back(q.FieldAt(0).AsInteger(), q.FieldAt(1).AsString());
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{{1, "One"}, {2, "Two"}, {3, "Three"}}));
}

// A run killed in the middle of a table leaves a sound file holding whole batches of that table; the
// next run copies everything again on top of them.
TEST_F(ConvertCli, AKilledRunLeavesWholeBatches) {
  constexpr std::int64_t kRows = std::int64_t{1} << 18;
  ASSERT_EQ(BigTable("big.mdb", kRows, "[ID] Counter PRIMARY KEY"), kRows);
  Database("Db", true);

  const pid_t pid = StartConvert("big.mdb", "/dev/null");
  ASSERT_GT(pid, 0);

  // Killed as soon as the first batch of the table is committed.
  WaitForFirstBatch(pid);
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

  const std::string file = (dir_ / "servers" / "(local)" / "Db.sqlite").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
  const std::int64_t kept = Count(*Database("Db", false), "T");
  EXPECT_GE(kept, vt::tool::kBatchRows);
  EXPECT_LT(kept, kRows);
  EXPECT_EQ(kept % vt::tool::kBatchRows, 0) << kept;

  auto again = Run({"convert", "--direction", "1", "--access", File("big.mdb"), "--server", "(local)", "--database", "Db"});
  EXPECT_EQ(again.out.find("失败"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("导入完成"), std::string::npos) << again.out;
  EXPECT_EQ(Count(*Database("Db", false), "T"), kept + kRows);
}

// Runs into one database at the same time: each waits for the other's batches instead of failing
// rows because the database is busy, and every row either lands or is reported.
TEST_F(ConvertCli, RunsIntoOneDatabaseAtOnceLoseNothing) {
  constexpr std::int64_t kRows = std::int64_t{1} << 15;
  ASSERT_EQ(BigTable("many.mdb", kRows, "[ID] Long"), kRows);
  Database("Db", true)->Execute("CREATE TABLE [T] ([ID] int NULL, [N] int NULL, [S] nvarchar(20) NULL)");

  struct Run {
    pid_t pid = 0;
    fs::path out;
  };
  std::vector<Run> runs(4);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].out = dir_ / ("run" + std::to_string(i) + ".txt");
    runs[i].pid = StartConvert("many.mdb", runs[i].out);
    ASSERT_GT(runs[i].pid, 0);
  }
  for (auto& run : runs) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    std::ifstream f(run.out);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("导入完成"), std::string::npos) << text;
  }
  EXPECT_EQ(Count(*Database("Db", false), "T"), static_cast<std::int64_t>(runs.size()) * kRows);
}

// A format while a convert copies into the same database is refused and says so; the convert copies
// every row. Seen with two veltrane processes at once.
TEST_F(ConvertCli, AFormatWhileAConvertCopiesIsRefusedAndTheConvertCompletes) {
  constexpr std::int64_t kRows = std::int64_t{1} << 18;
  ASSERT_EQ(BigTable("big.mdb", kRows, "[ID] Counter PRIMARY KEY"), kRows);
  Database("Db", true);
  const fs::path log = dir_ / "convert.txt";
  const pid_t pid = StartConvert("big.mdb", log);
  ASSERT_GT(pid, 0);

  // The format starts once the convert has committed its first batch.
  WaitForFirstBatch(pid);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the convert ended before the format could start";

  auto format = Run({"format", "--direction", "1", "--database", "Db", "--yes"});
  EXPECT_EQ(format.exitCode, 1);
  EXPECT_EQ(format.out, std::string(vt::tool::kFormatInUse) + "\n");
  EXPECT_NE(format.err.find("另一个程序正在向数据库"), std::string::npos) << format.err;

  waitpid(pid, &status, 0);
  std::ifstream f(log);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("导入完成"), std::string::npos) << text;
  EXPECT_EQ(Count(*Database("Db", false), "T"), kRows);
}

// The claims themselves, held by this process: a format is refused while a transfer holds the target and
// formats once it is released; a convert is refused while a format holds it and copies nothing.
TEST_F(ConvertCli, FormatAndConvertEachRefusedWhileTheOtherHoldsTheDatabase) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("INSERT INTO [T] ([N]) VALUES (1)");
  }
  Database("Db", true)->Execute("CREATE TABLE [T] ([ID] int IDENTITY(1,1) PRIMARY KEY, [N] int NULL)");
  const std::vector<std::string> format = {"format", "--direction", "1", "--database", "Db", "--yes"};
  const std::vector<std::string> convert = {"convert",    "--direction", "1",  "--access", File("src.mdb"),
                                            "--server", "(local)",     "--database", "Db"};
  auto held = Database("Db", false);
  held->ClaimRun(vt::db::RunClaim::Shared);
  auto copied = Run(convert);  // transfers share the database
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
  auto refused = Run(format);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, std::string(vt::tool::kFormatInUse) + "\n");
  EXPECT_EQ(Count(*held, "T"), 1);
  held->ReleaseRun();
  auto formatted = Run(format);
  EXPECT_EQ(formatted.exitCode, 0) << formatted.err;
  EXPECT_EQ(Count(*held, "T"), 0);

  held->ClaimRun(vt::db::RunClaim::Exclusive);
  auto blocked = Run(convert);
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_EQ(blocked.out, "导入失败\n");
  EXPECT_NE(blocked.err.find("另一个程序正在格式化数据库"), std::string::npos) << blocked.err;
  EXPECT_EQ(Count(*held, "T"), 0);
  // The Access source is claimed too: a convert does not read a file that is being formatted.
  held->Close();
  auto source = Access("src.mdb", false);
  source->ClaimRun(vt::db::RunClaim::Exclusive);
  auto fromFormatted = Run(convert);
  EXPECT_EQ(fromFormatted.exitCode, 1);
  EXPECT_NE(fromFormatted.err.find("另一个程序正在格式化数据库"), std::string::npos) << fromFormatted.err;
  source->Close();
  EXPECT_EQ(Run(convert).exitCode, 0);
  EXPECT_EQ(Count(*Database("Db", false), "T"), 1);
  // The last holder takes the side files of the claims away.
  EXPECT_FALSE(fs::exists(dir_ / "servers" / "(local)" / "Db.sqlite-run"));
  EXPECT_FALSE(fs::exists(dir_ / "src.mdb-run"));
}

// The rows a convert writes are in the trace, one line per statement as prepared; the trace and the
// report it creates are the owner's only, and a report file that is there keeps its mode.
TEST_F(ConvertCli, TheTraceShowsTheInsertsAndNewFilesAreTheOwnersOnly) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long, [S] Text(20))");
    a->Execute("INSERT INTO [T] ([N], [S]) VALUES (1, 'a')");
  }
  Database("Db", true);
  Database("Db2", true);
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  const fs::path report = dir_ / "report.csv", shared = dir_ / "shared.csv";
  std::ofstream(shared).close();
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  for (const auto& [file, database] : {std::pair{report, "Db"}, std::pair{shared, "Db2"}}) {
    auto r = Run({"convert", "--direction", "1", "--access", File("src.mdb"), "--server", "(local)", "--database",
                  database, "--report", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(mode(Trace()), 0600u);
  EXPECT_EQ(mode(report), 0600u);
  EXPECT_EQ(mode(shared), 0644u);
  EXPECT_NE(TraceText().find("\nINSERT INTO [T] ([ID], [N], [S]) VALUES (?, ?, ?)\n"), std::string::npos)
      << TraceText();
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

// The file's own keys, indexes and relationships as mdbtools' mdb-schema prints them: lines of
// "table|columns|unique" and "table|columns|referenced table|referenced columns|cascades", lower case.
std::set<std::string> SchemaLines(const std::string& file, bool relationships) {
  std::set<std::string> out;
  const std::string dump = vt_test::ShellOutput("mdb-schema '" + file + "' postgres");
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto names = [&](const std::string& list) {
    std::string cols;
    std::regex quoted("\"([^\"]+)\"");
    for (std::sregex_iterator i(list.begin(), list.end(), quoted), end; i != end; ++i)
      cols += (cols.empty() ? "" : ",") + lower((*i)[1].str());
    return cols;
  };
  std::regex index(R"re(CREATE (UNIQUE )?INDEX "[^"]+" ON "([^"]+)" \(([^)]*)\);)re");
  std::regex key(R"re(ALTER TABLE "([^"]+)" ADD CONSTRAINT "[^"]+" PRIMARY KEY \(([^)]*)\);)re");
  std::regex fk(R"re(ALTER TABLE "([^"]+)" ADD CONSTRAINT "[^"]+" FOREIGN KEY \(([^)]*)\) REFERENCES "([^"]+)"\(([^)]*)\)([^;]*);)re");
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!relationships && std::regex_search(line, m, index)) {
      out.insert(lower(m[2].str()) + "|" + names(m[3].str()) + "|" + (m[1].matched ? "1" : "0"));
    } else if (!relationships && std::regex_search(line, m, key)) {
      out.insert(lower(m[1].str()) + "|" + names(m[2].str()) + "|1");
    } else if (relationships && std::regex_search(line, m, fk)) {
      const std::string rest = m[5].str();
      out.insert(lower(m[1].str()) + "|" + names(m[2].str()) + "|" + lower(m[3].str()) + "|" + names(m[4].str()) + "|" +
                 (rest.find("ON DELETE CASCADE") != std::string::npos ? "D" : "") +
                 (rest.find("ON UPDATE CASCADE") != std::string::npos ? "U" : ""));
    }
  }
  return out;
}

// The same lines read back from the target engine's catalog.
std::set<std::string> TargetLines(vt::db::Connection& target, const std::vector<std::string>& tables, bool relationships) {
  std::set<std::string> out;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto join = [&](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& n : v) s += (s.empty() ? "" : ",") + lower(n);
    return s;
  };
  for (const auto& table : tables) {
    const vt::db::TableDesign d = target.session().Design(table);
    if (!relationships) {
      for (const auto& ix : d.indexes) out.insert(lower(table) + "|" + join(ix.columns) + "|" + (ix.unique ? "1" : "0"));
    } else {
      for (const auto& f : d.foreignKeys)
        out.insert(lower(table) + "|" + join(f.columns) + "|" + lower(f.refTable) + "|" + join(f.refColumns) + "|" +
                   (f.cascadeDelete ? "D" : "") + (f.cascadeUpdate ? "U" : ""));
    }
  }
  return out;
}

// Northwind's design on a target: every index and relationship of the file (nwind), CategoryName's length
// and NOT NULL, and the relationships enforced (an order line for a missing order is refused).
void ExpectNorthwindDesign(vt::db::Connection& target, const std::vector<std::string>& tables,
                           const std::string& nwind) {
  const auto madeIndexes = TargetLines(target, tables, false);
  for (const auto& ix : SchemaLines(nwind, false)) EXPECT_TRUE(madeIndexes.count(ix)) << ix;
  EXPECT_EQ(TargetLines(target, tables, true), SchemaLines(nwind, true));
  for (const auto& c : target.session().Design("Categories").columns) {
    if (c.name == "CategoryName") {
      EXPECT_EQ(c.size, 15);
      EXPECT_FALSE(c.nullable);
    }
  }
  EXPECT_THROW(target.Execute("INSERT INTO [Order Details]([OrderID], [ProductID], [UnitPrice], [Quantity], "
                              "[Discount]) VALUES (1, 1, 1, 1, 0)"),
               vt::db::DbError);
}

// With --full-schema every key, index and relationship of Northwind exists on the target, with the text
// lengths and required columns of the file; a relationship the rows violate is reported and not made.
TEST_F(ConvertCli, NorthwindFullSchemaCarriesKeysIndexesAndRelationships) {
  if (std::system("mdb-schema --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "mdbtools' mdb-schema is not installed";
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", dir_ / "nwind.mdb");
  auto source = Access("nwind.mdb", false);
  source->Open();
  const auto tables = source->TableNames();
  Database("FULL", true);
  auto run = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database",
                  "FULL", "--unicode-text", "--full-schema", "--report", File("full.csv")});
  // The crosstab and parameter queries are no views: reported, and the run exits 2.
  EXPECT_EQ(run.exitCode, 2) << run.err;
  auto full = Database("FULL", false);
  full->Open();
  EXPECT_GE(SchemaLines(File("nwind.mdb"), false).size(), 30u);
  EXPECT_EQ(SchemaLines(File("nwind.mdb"), true).size(), 7u);
  ExpectNorthwindDesign(*full, tables, File("nwind.mdb"));
  std::ifstream csv(File("full.csv"), std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("关系 OrdersOrder Details (引用 Orders)"), std::string::npos) << report;

  // A target whose Categories already hold a row named Beverages refuses that category: Products then
  // refer to a category the target lacks, and that relationship is reported with the first such row.
  auto bad = Database("BAD", true);
  bad->Execute("CREATE TABLE [Categories]([ID] Bigint IDENTITY NOT NULL PRIMARY KEY, [CategoryID] Float CONSTRAINT "
               "[UQ_Cat_ID] UNIQUE, [CategoryName] nVarchar(15) CONSTRAINT [UQ_Cat_Name] UNIQUE)");
  bad->Execute("INSERT INTO [Categories]([CategoryID], [CategoryName]) VALUES (99, 'Beverages')");
  bad.reset();
  auto violated = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)",
                       "--database", "BAD", "--unicode-text", "--full-schema"});
  EXPECT_EQ(violated.exitCode, 2) << violated.err;
  EXPECT_NE(violated.err.find("没有建立 关系 CategoriesProducts (引用 Categories)"), std::string::npos) << violated.err;
  EXPECT_NE(violated.err.find("CategoryID = 1"), std::string::npos) << violated.err;
  auto check = Database("BAD", false);
  check->Open();
  EXPECT_TRUE(TargetLines(*check, {"Products"}, true).count("products|supplierid|suppliers|supplierid|"));
  EXPECT_FALSE(TargetLines(*check, {"Products"}, true).count("products|categoryid|categories|categoryid|"));
}

// Rows as text in one order, so that the engines' value types do not matter; without the column `skip`.
std::vector<std::string> RowTexts(vt::db::Connection& con, const std::string& sql, const std::string& skip = {}) {
  vt::db::Query q(con);
  q.SetSql(sql);
  q.Open();
  std::vector<std::string> out;
  for (; !q.Eof(); q.Next()) {
    std::string line;
    for (std::size_t i = 0; i < q.FieldCount(); ++i) {
      if (!skip.empty() && q.FieldAt(i).Name() == skip) continue;
      line += (q.FieldAt(i).IsNull() ? std::string("<null>") : q.FieldAt(i).Value().AsText()) + "|";
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Northwind's select and union queries become views that return the rows the query returns from the file;
// the others are reported with why, in the report file too.
TEST_F(ConvertCli, NorthwindSelectQueriesBecomeViewsWithTheQueriesRows) {
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", dir_ / "nwind.mdb");
  Database("NWV", true);
  auto run = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database",
                  "NWV", "--unicode-text", "--full-schema", "--report", File("views.csv")});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  auto source = Access("nwind.mdb", false);
  auto target = Database("NWV", false);
  std::set<std::string> views;
  for (const auto& v : target->SavedQueries()) views.insert(v.name);
  int compared = 0;
  for (const auto& q : source->SavedQueries()) {
    if ((q.kind != vt::db::SavedQuery::Kind::Select && q.kind != vt::db::SavedQuery::Kind::Union) ||
        !views.count(q.name))
      continue;
    ++compared;
    // t.* on the target also shows the ID column the target tables were made with.
    const auto view = RowTexts(*target, "SELECT * FROM [" + q.name + "]", "ID");
    const auto query = RowTexts(*source, q.sql);
    EXPECT_EQ(view.size(), query.size()) << q.name;
    const auto differ = std::mismatch(view.begin(), view.end(), query.begin(), query.end());
    if (differ.first != view.end() || differ.second != query.end())
      ADD_FAILURE() << q.name << ": the view has " << (differ.first != view.end() ? *differ.first : "no more rows")
                    << ", the query " << (differ.second != query.end() ? *differ.second : "no more rows");
  }
  // Every select query: those rounding a double with CCur (the line totals, money times a real discount)
  // and the ones reading them, and the one with DISTINCTROW over customers joined to orders; and the union.
  EXPECT_EQ(compared, 18) << run.err;
  for (const char* name : {"Order Details Extended", "Order Subtotals", "Sales by Category", "Quarterly Orders",
                           "Customers and Suppliers by City"})
    EXPECT_TRUE(views.count(name)) << name;
  for (const char* reported : {"交叉表查询 Quarterly Orders by Product: 没有建立: 交叉表查询",
                               "参数查询 Employee Sales by Country: 没有建立: 参数查询",
                               "参数查询 Invoices Filter: 没有建立"})
    EXPECT_NE(run.err.find(reported), std::string::npos) << reported << "\n" << run.err;
  std::ifstream csv(File("views.csv"), std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("\r\nProducts by Category,,,,,,选择查询 Products by Category: 已建立为视图"), std::string::npos) << report;
}

// A query using a function T-SQL has no equivalent for is reported with the function, and so is the query
// that reads it; the rest are made, and the run exits 2.
TEST_F(ConvertCli, QueryWithoutEquivalentIsReportedAndTheRunExitsTwo) {
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [S] Text(10))");
    a->Execute("INSERT INTO [T] ([S]) VALUES ('12x')");
    a->Execute("CREATE VIEW [Good] AS SELECT [ID], UCase([S]) AS [U] FROM [T]");
    a->Execute("CREATE VIEW [Bad] AS SELECT [ID], Val([S]) AS [V] FROM [T]");
    a->Execute("CREATE VIEW [Later] AS SELECT [V] FROM [Bad]");
  }
  Database("Db", true);
  auto r = Run({"convert", "--direction", "1", "--access", File("src.mdb"), "--server", "(local)", "--database", "Db",
                "--full-schema"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("选择查询 Bad: 没有建立: 函数 VAL 在 T-SQL 中没有相同结果的函数"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("选择查询 Later: 没有建立: 它读取的查询 Bad 没有建立"), std::string::npos) << r.err;
  auto db = Database("Db", false);
  EXPECT_EQ(RowTexts(*db, "SELECT [U] FROM [Good]"), std::vector<std::string>{"12X|"});
}

// SQL Server → Access: a view (a union too) arrives as a saved query of the Access file returning the same
// rows, not as a table.
TEST_F(ConvertCli, ViewsBecomeSavedQueriesOfTheAccessFile) {
  {
    auto db = Database("Src", true);
    db->Execute("CREATE TABLE [T] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [S] nvarchar(10), [N] int)");
    db->Execute("INSERT INTO [T] ([S], [N]) VALUES ('a', 1), (NULL, 5), ('ccc ', 12)");
    db->Execute("CREATE VIEW [Big] AS SELECT [ID], ISNULL([S], '-') AS [S], CASE WHEN [N] > 2 THEN 'big' END AS [Size], "
                "LEN([S]) AS [L] FROM [T] WHERE [N] % 2 = 0 OR [S] IS NULL");
    db->Execute("CREATE VIEW [Bigger] AS SELECT [ID] FROM [Big] WHERE [Size] = 'big'");
    db->Execute("CREATE VIEW [Names] AS SELECT ISNULL([S], N'-') AS [S] FROM [T] UNION SELECT N'A' UNION ALL SELECT [S] "
                "FROM [Big] WHERE [ID] = 2");
  }
  Access("back.mdb", true);
  auto r = Run({"convert", "--direction", "2", "--access", File("back.mdb"), "--server", "(local)", "--database", "Src",
                "--full-schema"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto a = Access("back.mdb", false);
  auto db = Database("Src", false);
  const auto queries = a->SavedQueries();
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0].name, "Big");
  EXPECT_EQ(queries[1].name, "Bigger");
  EXPECT_EQ(queries[2].name, "Names");
  EXPECT_EQ(queries[2].kind, vt::db::SavedQuery::Kind::Union);
  for (const char* v : {"Big", "Bigger", "Names"})
    EXPECT_EQ(RowTexts(*a, std::string("SELECT * FROM [") + v + "]"), RowTexts(*db, std::string("SELECT * FROM [") + v + "]"))
        << v;
  EXPECT_EQ(Count(*a, "T"), 3);
}

// Northwind to SQL Server and back into a new Access file, both with --full-schema: the file that comes
// back has the original's keys, indexes and relationships (read from its engine's catalog), its text
// lengths, required columns and defaults, and its rows.
TEST_F(ConvertCli, NorthwindFullSchemaComesBackIntoAccess) {
  if (std::system("mdb-schema --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "mdbtools' mdb-schema is not installed";
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", dir_ / "nwind.mdb");
  auto source = Access("nwind.mdb", false);
  source->Open();
  const auto tables = source->TableNames();
  Database("FULL", true);
  auto there = Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database",
                    "FULL", "--unicode-text", "--full-schema"});
  // Only saved queries that cannot be views keep the first run from being clean.
  ASSERT_EQ(there.exitCode, 2) << there.err;
  EXPECT_EQ(there.err.find("\n  没有建立 "), std::string::npos) << there.err;
  EXPECT_EQ(there.err.find("失败的数据表"), std::string::npos) << there.err;
  Access("back.mdb", true);
  auto back = Run({"convert", "--direction", "2", "--access", File("back.mdb"), "--server", "(local)", "--database",
                   "FULL", "--full-schema", "--report", File("back.csv")});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(back.out, "导入完成\n");

  auto file = Access("back.mdb", false);
  file->Open();
  ExpectNorthwindDesign(*file, tables, File("nwind.mdb"));
  std::map<std::string, vt::db::ColumnInfo> details;
  for (const auto& c : file->session().Design("Order Details").columns) details[c.name] = c;
  EXPECT_EQ(details["Quantity"].defaultText, "1");
  EXPECT_FALSE(details["Quantity"].nullable);

  // Every value as the original file holds it.
  auto same = [](const vt::db::Variant& a, const vt::db::Variant& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    if (a.type() == vt::db::Variant::Type::Bytes || b.type() == vt::db::Variant::Type::Bytes)
      return a.AsBytes() == b.AsBytes();
    return a.AsText() == b.AsText();
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    vt::db::Query from(*source);
    from.SetSql("select * from [" + table + "]");
    from.Open();
    std::string columns;
    for (std::size_t i = 0; i < from.FieldCount(); ++i) columns += (i ? ", [" : "[") + from.FieldAt(i).Name() + "]";
    vt::db::Query to(*file);
    to.SetSql("select " + columns + " from [" + table + "] order by [ID]");
    to.Open();
    EXPECT_EQ(to.RecordCount(), from.RecordCount());
    std::int64_t row = 0;
    for (; !from.Eof() && !to.Eof(); from.Next(), to.Next()) {
      ++row;
      for (std::size_t i = 0; i < from.FieldCount(); ++i)
        EXPECT_TRUE(same(from.FieldAt(i).Value(), to.FieldAt(i).Value())) << from.FieldAt(i).Name() << " row " << row;
    }
  }

  // An Access file whose Categories already hold a row named Beverages refuses that category: Products
  // then refer to a category the file lacks, and that relationship is reported with the first such row.
  auto bad = Access("bad.mdb", true);
  bad->Execute("CREATE TABLE [Categories]([ID] Counter PRIMARY KEY, [CategoryID] Double CONSTRAINT [UQ_Cat_ID] UNIQUE, "
               "[CategoryName] Text(15) CONSTRAINT [UQ_Cat_Name] UNIQUE)");
  bad->Execute("INSERT INTO [Categories]([CategoryID], [CategoryName]) VALUES (99, 'Beverages')");
  bad.reset();
  auto violated = Run({"convert", "--direction", "2", "--access", File("bad.mdb"), "--server", "(local)", "--database",
                       "FULL", "--full-schema"});
  EXPECT_EQ(violated.exitCode, 2) << violated.err;
  EXPECT_NE(violated.err.find("没有建立 关系 CategoriesProducts (引用 Categories)"), std::string::npos) << violated.err;
  EXPECT_NE(violated.err.find("CategoryID = 1"), std::string::npos) << violated.err;
  auto check = Access("bad.mdb", false);
  check->Open();
  EXPECT_TRUE(TargetLines(*check, {"Products"}, true).count("products|supplierid|suppliers|supplierid|"));
  EXPECT_FALSE(TargetLines(*check, {"Products"}, true).count("products|categoryid|categories|categoryid|"));
}

// Northwind's design into a new Jet 4 file: the keys, indexes and relationships the writer can keep are
// in the file as mdbtools reads them; the defaults, required columns and saved queries, which it does not
// write, are reported with those it cannot (exit 2), never left out in silence.
TEST_F(ConvertCli, FullSchemaIntoAJet4FileKeepsIndexesAndRelationshipsAndReportsTheRest) {
  if (std::system("mdb-schema --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "mdbtools' mdb-schema is not installed";
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", dir_ / "nwind.mdb");
  Database("FULL", true);
  ASSERT_EQ(Run({"convert", "--direction", "1", "--access", File("nwind.mdb"), "--server", "(local)", "--database",
                 "FULL", "--unicode-text", "--full-schema"})
                .exitCode,
            2);
  auto r = Run({"convert", "--direction", "2", "--access", File("new.mdb"), "--server", "(local)", "--database", "FULL",
                "--full-schema", "--access-format", "jet4"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.out, "导入完成\n");
  EXPECT_NE(r.err.find("默认值 1 (列 Quantity): Jet 4 文件的写入不写默认值和必填列"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("必填列 CategoryName: Jet 4 文件的写入不写默认值和必填列"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Jet 4 文件的写入不写保存的查询"), std::string::npos) << r.err;

  const auto original = SchemaLines(File("nwind.mdb"), false);
  const auto written = SchemaLines(File("new.mdb"), false);
  EXPECT_TRUE(written.count("orders|orderid|1")) << written.size();
  for (const auto& ix : written) {
    if (ix.find("|id|") != std::string::npos) continue;  // the tool's own key
    EXPECT_TRUE(original.count(ix)) << ix;
  }
  const auto relationships = SchemaLines(File("new.mdb"), true);
  EXPECT_TRUE(relationships.count("products|categoryid|categories|categoryid|")) << relationships.size();
  for (const auto& rel : relationships) EXPECT_TRUE(SchemaLines(File("nwind.mdb"), true).count(rel)) << rel;
}

}  // namespace
