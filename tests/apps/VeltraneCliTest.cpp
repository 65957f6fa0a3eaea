// The veltrane command line as a user runs it: the embedded engines behind a private Engines.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"

namespace {

class VeltraneCli : public vt::testing::EmbeddedCliTest {
 protected:
  VeltraneCli() : EmbeddedCliTest("vt-cli") {}
  // As the suite's own programs write it, Persist Security Info included.
  std::string Access() const {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (dir_ / "a.mdb").string() + ";Persist Security Info=False";
  }
};

// Every command the list names answers --help, and so does each group of sub-commands ("server").
TEST_F(VeltraneCli, HelpOnEveryCommand) {
  auto top = Run({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  std::istringstream list(top.out.substr(top.out.find("命令:")));
  std::vector<std::vector<std::string>> commands;
  for (std::string line; std::getline(list, line);) {
    if (line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    // A sub-command's second word is ASCII; a summary is Chinese.
    for (auto words : {std::vector<std::string>{first}, std::vector<std::string>{first, second}}) {
      if (words.size() == 2 && (second.empty() || static_cast<unsigned char>(second[0]) >= 0x80)) continue;
      if (std::find(commands.begin(), commands.end(), words) == commands.end()) commands.push_back(words);
    }
  }
  for (const std::string cmd : {"sql", "create-access", "server", "translate", "lunar", "pinyin", "convert"})
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), std::vector<std::string>{cmd}) != commands.end()) << cmd;
  for (auto words : commands) {
    std::string shown;
    for (const auto& w : words) shown += w + " ";
    words.push_back("--help");
    auto r = Run(words);
    EXPECT_EQ(r.exitCode, 0) << shown << r.err;
    EXPECT_FALSE(r.out.empty()) << shown;
  }
  auto group = Run({"server", "--help"});
  EXPECT_NE(group.out.find("server add-login"), std::string::npos);
  auto sub = Run({"server", "remove"});
  EXPECT_EQ(sub.exitCode, 1);
  EXPECT_NE(sub.err.find("未知的子命令 server remove"), std::string::npos);
  auto unknown = Run({"nonsense"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("未知的命令"), std::string::npos);
}

TEST_F(VeltraneCli, SqlPrintsRowsInTheFixedTextForm) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  auto r = Run({"sql", "--connection", Access(),
                "CREATE TABLE [t]([ID] Counter PRIMARY KEY, [名称] Text(50), [金额] Currency, [日期] DateTime, [是] YesNo, "
                "[数] Double, [备注] Memo)",
                "INSERT INTO [t]([名称],[金额],[日期],[是],[数],[备注]) VALUES ('a\tb', 12.5, #2024-06-15 08:30:00#, True, "
                "0.1, 'x\\y')",
                "INSERT INTO [t]([名称], [是]) VALUES (Null, False)", "--kinds", "select * from [t] order by [ID]"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID\t名称\t金额\t日期\t是\t数\t备注\n"
            "TAutoIncField\tTWideStringField\tTBCDField\tTDateTimeField\tTBooleanField\tTFloatField\tTMemoField\n"
            "1\ta\\tb\t12.5\t2024-06-15 08:30:00\ttrue\t0.1\tx\\\\y\n"
            "2\t\\N\t\\N\t\\N\tfalse\t\\N\t\\N\n");
}

TEST_F(VeltraneCli, StopsAtTheFirstFailingStatement) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  auto r = Run({"sql", "--connection", Access(), "CREATE TABLE [t]([ID] Counter PRIMARY KEY)", "select * from [missing]",
                "CREATE TABLE [u]([ID] Counter PRIMARY KEY)"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(r.err.empty());
  auto tables = Run({"sql", "--connection", Access(), "select count(*) as n from [t]"});
  EXPECT_EQ(tables.exitCode, 0) << tables.err;
  auto u = Run({"sql", "--connection", Access(), "select * from [u]"});
  EXPECT_EQ(u.exitCode, 1) << "the statement after the failure must not have run";
}

TEST_F(VeltraneCli, ServerLoginsTraceAndFixedClock) {
  ASSERT_EQ(Run({"server", "create", "(local)"}).exitCode, 0);
  EXPECT_EQ(Run({"server", "create", "(local)"}).exitCode, 1);
  ASSERT_EQ(Run({"server", "add-login", "(local)", "--user", "app", "--password-stdin"}, "p;w}d\n").exitCode, 0);
  std::string login = "Provider=SQLOLEDB.1;Password=\"p;w}d\";Persist Security Info=True;User ID=app;"
                      "Initial Catalog=pubs;Data Source=(local)";
  auto trace = dir_ / "trace.sql";
  auto r = Run({"--now", "2024-06-15 10:20:30", "--trace-sql", trace.string(), "sql", "--connection", login,
                "CREATE TABLE [日志]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_日志_ID] PRIMARY KEY, [x] int, "
                "[时间] DateTime CONSTRAINT [VT_pubs_日志_时间] Default((GetDate())))",
                "INSERT INTO [日志]([x]) VALUES (1)", "select [时间] from [日志]"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "时间\n2024-06-15 10:20:30\n");
  // Milliseconds print when a datetime has any; datetime keeps 1/300 s, so .125 is stored as .127.
  auto ms = Run({"sql", "--connection", login,
                 "select cast('2024-06-15 10:20:30.125' as datetime) as a, cast('2024-06-15 10:20:30' as datetime) as b"});
  ASSERT_EQ(ms.exitCode, 0) << ms.err;
  EXPECT_EQ(ms.out, "a\tb\n2024-06-15 10:20:30.127\t2024-06-15 10:20:30\n");
  std::ifstream in(trace);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("select [时间] from"), std::string::npos);
  EXPECT_EQ(ss.str().find("p;w}d"), std::string::npos);

  auto wrong = Run({"sql", "--connection",
                    "Provider=SQLOLEDB.1;Password=nope;User ID=app;Initial Catalog=pubs;Data Source=(local)",
                    "select 1"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err.find("nope"), std::string::npos) << "a password never appears in a message";
}

TEST_F(VeltraneCli, TranslateLunarAndPinyin) {
  auto p = Run({"pinyin", "重庆市"});
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(p.out, "CQS\n");
  auto l = Run({"lunar", "2024-02-10"});
  EXPECT_EQ(l.exitCode, 0) << l.err;
  EXPECT_EQ(l.out, "2024-01-01\n");  // the first day of the first lunar month
  EXPECT_EQ(Run({"lunar", "2024-02-30"}).exitCode, 1);
}

}  // namespace
