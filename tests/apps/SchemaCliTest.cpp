// veltrane schema …: the schema services from the command line, on the embedded engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"

namespace {

class SchemaCli : public vt::testing::EmbeddedCliTest {
 protected:
  SchemaCli() : EmbeddedCliTest("schema-cli") {}
  // Creates the server and then the database work, through a connection to pubs. A failed ASSERT
  // here leaves just this helper, and the calling test goes on.
  void MakeServer() {
    ASSERT_EQ(Run({"server", "create", "(local)"}).exitCode, 0);
    ASSERT_EQ(Run({"sql", "--connection", Server("pubs"), "CREATE DATABASE [work]"}).exitCode, 0);
  }
  // The columns of a table as SQLite stores it and as the engine's catalog lists it, each sorted.
  static std::pair<std::vector<std::string>, std::vector<std::string>> StoredAndCatalog(const std::string& file,
                                                                                         const std::string& table) {
    // Opens the database file directly and read-only, past the engine, so that what SQLite really
    // holds can be set against what the catalog claims.
    sqlite3* db = nullptr;
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto names = [&](const char* sql, std::vector<std::string>& into) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) into.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
      // Sorted because the two queries promise no common order, and the tests compare whole lists.
      std::sort(into.begin(), into.end());
    };
    names("SELECT name FROM pragma_table_info(?1)", out.first);
    names("SELECT c.name FROM vt$columns c JOIN vt$objects o ON o.id = c.table_id WHERE o.name = ?1", out.second);
    sqlite3_close(db);
    return out;
  }
  // The command's standard output, expecting exit 0.
  std::string Out(const std::vector<std::string>& args, const std::string& in = "") {
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a string cannot do. After a failure the output is still returned and compared.
    auto r = Run(args, in);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(SchemaCli, HelpOnEverySubcommand) {
  auto top = Run({"--help"});
  EXPECT_NE(top.out.find("schema"), std::string::npos);
  EXPECT_NE(top.out.find("--short-date-format"), std::string::npos);
  auto overview = Run({"schema", "--help"});
  ASSERT_EQ(overview.exitCode, 0);
  for (const char* sub : {"create-table", "add-typed-column", "fill-default", "column-exists", "add-column",
                          "fill-nulls", "install-procedures", "upgrade-due"}) {
    EXPECT_NE(overview.out.find(sub), std::string::npos) << sub;
    auto r = Run({"schema", sub, "--help"});
    EXPECT_EQ(r.exitCode, 0) << sub;
    EXPECT_NE(r.out.find("用法: veltrane schema " + std::string(sub)), std::string::npos) << sub;
  }
  // Without a subcommand the exit code is 1, while asking for the same overview with --help gives
  // 0.
  EXPECT_EQ(Run({"schema"}).exitCode, 1);
  auto unknown = Run({"schema", "drop-everything"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("未知的 schema 子命令"), std::string::npos);
  auto noConnection = Run({"schema", "create-table", "T"});
  EXPECT_EQ(noConnection.exitCode, 1);
  EXPECT_NE(noConnection.err.find("--connection"), std::string::npos);
  EXPECT_EQ(
      Run({"schema", "add-typed-column", "--connection", Access(), "T", "C", "字符型", "ten", ""}).exitCode,
      1);
}

// The result codes are printed, not returned as exit codes: add-column prints 0 when added, 1 for
// a table that is not there, 2 for a column already there and 3 for an unknown type, and Out
// expects exit 0 for all of them.
TEST_F(SchemaCli, TablesAndColumnsOnAccess) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  const std::string c = Access();
  EXPECT_EQ(Out({"schema", "create-table", "--connection", c, "客户"}), "true\n");
  EXPECT_EQ(Out({"schema", "create-table", "--connection", c, "客户"}), "false\n");
  // This row must exist before the columns are added, so that the defaults have something to fill;
  // the last query reads it back.
  EXPECT_EQ(Out({"sql", "--connection", c, "INSERT INTO [客户] ([AddOperator]) VALUES ('甲')"}), "");
  EXPECT_EQ(Out({"schema", "add-column", "--connection", c, "--default", "无", "客户", "备注", "字符型"}),
            "0\n");
  EXPECT_EQ(Out({"schema", "add-column", "--connection", c, "客户", "备注", "字符型"}), "2\n");
  EXPECT_EQ(Out({"schema", "add-column", "--connection", c, "供应商", "备注", "字符型"}), "1\n");
  EXPECT_EQ(Out({"schema", "add-column", "--connection", c, "客户", "X", "未知型"}), "3\n");
  EXPECT_EQ(Out({"schema", "column-exists", "--connection", c, "客户", "[客户].[备注]"}), "true\n");
  // With "-" as the connection, the connection string is taken from the first line of standard
  // input.
  EXPECT_EQ(
      Out({"schema", "add-typed-column", "--connection", "-", "客户", "级别", "整数型", "0", "3"}, c + "\n"),
      "true\n");
  // The filter picks the row inserted above; the last query expects 7 in it and not the 3 given
  // when the column was added.
  EXPECT_EQ(Out({"schema", "fill-default", "--connection", c, "--filter", "[ID] = 1", "客户", "级别",
                 "整数型", "7"}),
            "true\n");
  // Here 2 answers for a column the table does not have, whereas add-column prints 2 for one that
  // is already there.
  EXPECT_EQ(Out({"schema", "fill-nulls", "--connection", c, "--default", "x", "客户", "没有", "字符型"}),
            "2\n");
  EXPECT_EQ(Out({"sql", "--connection", c, "SELECT [备注], [级别] FROM [客户]"}), "备注\t级别\n无\t7\n");
}

TEST_F(SchemaCli, ProceduresOnceInMasterWithOneStatementPerTraceLine) {
  MakeServer();
  const auto trace = dir_ / "trace.sql";
  auto first = Run({"--trace-sql", trace.string(), "schema", "install-procedures", "--connection",
                    Server("work"), "--database", "work"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "VT_BACKUP_CMD\nVT_GetDbPath\nVT_RestoreDb\nVT_RESTORE_CMD\n");
  // All four procedures exist by now, so nothing is installed and no name is printed.
  EXPECT_EQ(Out({"schema", "install-procedures", "--connection", Server("work"), "--database", "work"}), "");
  // In LIKE a bare underscore matches any character; the brackets make it a literal one. The names
  // come back sorted, so the last two stand the other way round than in the installation output.
  EXPECT_EQ(Out({"sql", "--connection", Server("master"),
                 "SELECT name FROM sysobjects WHERE name LIKE 'VT[_]%' ORDER BY name"}),
            "name\nVT_BACKUP_CMD\nVT_GetDbPath\nVT_RESTORE_CMD\nVT_RestoreDb\n");
  EXPECT_EQ(Run({"schema", "install-procedures", "--connection", Server("work")}).exitCode, 1);

  // Four existence queries and four creations; line breaks and backslashes inside them escaped.
  std::ifstream in(trace);
  std::vector<std::string> lines;
  // Just the first run was given --trace-sql, so the later commands add no lines here.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID('VT_BACKUP_CMD'))");
  // rfind with position 0 can match at the start alone, so this is a prefix test. The procedure's
  // line breaks stand in the trace as the visible characters \r\n, which keeps the statement on
  // one line.
  EXPECT_EQ(lines[1].rfind("CREATE PROCEDURE [dbo].[VT_BACKUP_CMD]\\r\\n  @databaseName sysname,\\r\\n", 0),
            0u);
  // Index 3 is the creation in the second pair of query and creation; one backslash in the
  // statement is two in the trace.
  EXPECT_NE(lines[3].find("CHARINDEX(N'\\\\', REVERSE(@re))"), std::string::npos);
}

// Sets a file's access and modification times to noon, local time, on the given day. tm counts
// years from 1900 and months from 0, so 2026, 12, 10 becomes 126, 11, 10; tm_isdst of -1 leaves it
// to mktime to find out whether summer time applies.
void Touch(const std::string& path, int y, int mo, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An upgrade is due unless the date in the ini is later than the executable's day, here
// 2026-12-10: the same day gives true, the 11th gives false. A missing or unreadable date is
// written back as 2000-01-01 and counts as due.
TEST_F(SchemaCli, UpgradeDueFromTheIniAndTheExecutableDate) {
  const std::string ini = (dir_ / "app.ini").string(), exe = (dir_ / "app").string();
  std::ofstream(exe) << "x";
  Touch(exe, 2026, 12, 10);
  // Overwrites the ini before returning the arguments, so each call starts from exactly the given
  // content and not from what the previous run wrote back.
  auto ini_with = [&](const std::string& content) {
    std::ofstream(ini) << content;
    return std::vector<std::string>{
        "--short-date-format", "yyyy/M/d", "schema", "upgrade-due", "--ini", ini, "--exe", exe};
  };
  auto read = [&] {
    std::ifstream in(ini);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(Out(ini_with("")), "true\n");
  EXPECT_NE(read().find("CHANGEDATE=2000-01-01"), std::string::npos) << read();
  EXPECT_EQ(Out(ini_with("[STRUCTURE]\nCHANGEDATE=abc\n")), "true\n");
  EXPECT_NE(read().find("CHANGEDATE=2000-01-01"), std::string::npos) << read();
  EXPECT_EQ(Out(ini_with("[STRUCTURE]\nCHANGEDATE=2026/12/10\n")), "true\n");
  EXPECT_EQ(Out(ini_with("[STRUCTURE]\nCHANGEDATE=2026/12/11\n")), "false\n");
  // A date in year-month-day form with hyphens is understood too, although the short date format
  // given uses slashes.
  EXPECT_EQ(Out(ini_with("[STRUCTURE]\nCHANGEDATE=2026-12-11\n")), "false\n");
  // Under another short date format the slashed date is no date: it is replaced.
  std::ofstream(ini) << "[STRUCTURE]\nCHANGEDATE=2026/12/11\n";
  EXPECT_EQ(Out({"--short-date-format", "dd.MM.yyyy", "schema", "upgrade-due", "--ini", ini, "--exe", exe}),
            "true\n");
  EXPECT_EQ(Run({"--short-date-format", "hh:mm", "schema", "upgrade-due", "--ini", ini}).exitCode, 1);

  auto missing = Run({"schema", "upgrade-due", "--ini", (dir_ / "none.ini").string(), "--exe", exe});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "INI文件不存在,请先指定要访问的INI文件\n");
}

// Two programs changing one table's columns at the same time take turns: every column each added is in
// the table and in the catalog, and a column the other added meanwhile is reported as there (code 2).
TEST_F(SchemaCli, TwoProgramsAddingColumnsToOneTableAtOnceLoseNone) {
  MakeServer();
  const std::string c = Server("work");
  ASSERT_EQ(Run({"sql", "--connection", c, "CREATE TABLE [T] ([ID] int IDENTITY(1,1) PRIMARY KEY)"}).exitCode, 0);
  // The server is a folder under the Root set in Engines.ini, and each database a SQLite file in
  // it.
  const std::string file = (dir_ / "servers" / "(local)" / "work.sqlite").string();

  // Different columns, one statement each, from two programs at once.
  std::vector<std::string> first = {"sql", "--connection", c}, second = first;
  // Grows to 31 names, ID and fifteen from each program, then is sorted to match the order
  // StoredAndCatalog returns.
  std::vector<std::string> expected = {"ID"};
  for (int i = 0; i < 15; ++i) {
    first.push_back("ALTER TABLE [T] ADD [a" + std::to_string(i) + "] int NULL");
    second.push_back("ALTER TABLE [T] ADD [b" + std::to_string(i) + "] nvarchar(20) NULL");
    expected.push_back("a" + std::to_string(i));
    expected.push_back("b" + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  // Both are started before either is waited for; calling Run twice would let them go one after
  // the other and test nothing about turns.
  auto one = Start(first), two = Start(second);
  // Both programs have ended once this list is built, so the file is not read while one still
  // writes.
  for (const auto& r : {vt::testing::FinishProgram(one), vt::testing::FinishProgram(two)})
    EXPECT_EQ(r.exitCode, 0) << r.err;
  auto [stored, catalog] = StoredAndCatalog(file, "T");
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(catalog, expected);

  // The same column from two programs at once: one adds it, the other finds it there.
  for (const char* column : {"备注", "级别", "金额", "日期"}) {
    SCOPED_TRACE(column);
    const std::vector<std::string> add = {"schema", "add-column", "--connection", c, "T", column, "字符型"};
    auto x = Start(add), y = Start(add);
    auto rx = vt::testing::FinishProgram(x), ry = vt::testing::FinishProgram(y);
    EXPECT_EQ(rx.exitCode, 0) << rx.err;
    EXPECT_EQ(ry.exitCode, 0) << ry.err;
    // Either program may come first, so the two printed codes are sorted before being compared
    // with 0 and 2.
    std::vector<std::string> codes = {rx.out, ry.out};
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"0\n", "2\n"}));
  }
  std::tie(stored, catalog) = StoredAndCatalog(file, "T");
  // Four more columns than before, 35 in all: the second program's attempt at each added nothing.
  EXPECT_EQ(stored.size(), expected.size() + 4);
  EXPECT_EQ(stored, catalog);
}

}  // namespace
