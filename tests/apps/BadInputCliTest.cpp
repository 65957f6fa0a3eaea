// The veltrane command line under bad input: missing option values, empty passwords, unusable settings and
// trace files, and the money and integer overflows that once killed the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "RunProgram.h"

namespace fs = std::filesystem;
using vt::testing::RunProgram;

namespace {

class BadInputCli : public vt::testing::EmbeddedCliTest {
 protected:
  BadInputCli() : EmbeddedCliTest("vt-bad-input") {}
};

TEST_F(BadInputCli, OverflowsAreErrorsNotCrashes) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  ASSERT_EQ(Run({"server", "create", "(local)"}).exitCode, 0);
  struct Case {
    bool access;
    const char* sql;
    const char* message;
  };
  for (const Case& c : {Case{true, "select CCur(1e300)", "溢出"}, Case{true, "select CCur('922337203685477.5808')", "溢出"},
                        Case{false, "select cast(1e30 as money)", "money 时出现算术溢出错误"},
                        Case{false, "select 9223372036854775807 + 1", "bigint 时出现算术溢出错误"}}) {
    auto r = Run({"sql", "--connection", c.access ? Access() : Server(), c.sql});
    EXPECT_EQ(r.exitCode, 1) << c.sql << ": " << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.sql << ": " << r.err;
  }
  auto edge = Run({"sql", "--connection", Access(), "select CCur('922337203685477.5807') as a, CCur('-922337203685477.5808') as b, "
                                                    "Round(1e300, 22) as c"});
  EXPECT_EQ(edge.exitCode, 0) << edge.err;
  EXPECT_EQ(edge.out, "a\tb\tc\n922337203685477.5807\t-922337203685477.5808\t1e+300\n");
}

TEST_F(BadInputCli, AnOptionMissingItsValueSaysWhichValue) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {{"sql", "--connection"}, "选项 --connection 缺少值: 应给出连接字符串"},
           {{"sql", "--connection", "--kinds", "select 1"}, "选项 --connection 缺少值: 应给出连接字符串"},
           {{"server", "add-login", "(local)", "--user"}, "选项 --user 缺少值: 应给出登录名"},
           {{"server", "add-login", "(local)", "--user", "--password-stdin"}, "选项 --user 缺少值: 应给出登录名"},
           {{"convert", "--direction", "1", "--access"}, "选项 --access 缺少值: 应给出Access 数据库文件"},
           {{"convert", "--direction", "1", "--database", "--user", "u"}, "选项 --database 缺少值: 应给出数据库名称"},
           {{"test-connection", "--server"}, "选项 --server 缺少值: 应给出服务器名称"},
           {{"--engines"}, "选项 --engines 缺少值"}}) {
    auto r = RunProgram("veltrane", c.args, "");
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << ": " << r.err;
  }
}

TEST_F(BadInputCli, AnEmptyOrMissingPasswordLineIsRefused) {
  ASSERT_EQ(Run({"server", "create", "(local)"}).exitCode, 0);
  for (const char* in : {"", "\n", "\r\n"}) {
    auto login = Run({"server", "add-login", "(local)", "--user", "app", "--password-stdin"}, in);
    EXPECT_EQ(login.exitCode, 1);
    EXPECT_NE(login.err.find("--password-stdin"), std::string::npos) << login.err;
    auto access = Run({"create-access", (dir_ / "p.mdb").string(), "--password-stdin"}, in);
    EXPECT_EQ(access.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir_ / "p.mdb")) << "no database without the password asked for";
    auto convert = Run({"convert", "--direction", "1", "--access", (dir_ / "x.mdb").string(), "--server", "(local)",
                        "--database", "d", "--user", "app", "--password-stdin"},
                       in);
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_NE(convert.err.find("密码"), std::string::npos) << convert.err;
    auto second = Run({"test-connection", "--user", "app", "--password-stdin"}, in);
    EXPECT_EQ(second.exitCode, 1);
  }
  // The Access password line is the second one; a missing second line is refused too.
  auto accessLine = Run({"convert", "--direction", "1", "--access", (dir_ / "x.mdb").string(), "--server", "(local)",
                         "--database", "d", "--user", "app", "--password-stdin", "--access-password-stdin"},
                        "first\n");
  EXPECT_EQ(accessLine.exitCode, 1);
  EXPECT_NE(accessLine.err.find("--access-password-stdin"), std::string::npos) << accessLine.err;

  // A second add-login for the same name says it replaces the password.
  auto first = Run({"server", "add-login", "(local)", "--user", "app", "--password-stdin"}, "one\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "");
  auto again = Run({"server", "add-login", "(local)", "--user", "APP", "--password-stdin"}, "two\n");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("已存在,已替换它的密码"), std::string::npos) << again.out;
  std::string withOld = "Provider=SQLOLEDB.1;User ID=app;Password=one;Initial Catalog=pubs;Data Source=(local)";
  EXPECT_EQ(Run({"sql", "--connection", withOld, "select 1 as x"}).exitCode, 1);
  std::string withNew = "Provider=SQLOLEDB.1;User ID=app;Password=two;Initial Catalog=pubs;Data Source=(local)";
  EXPECT_EQ(Run({"sql", "--connection", withNew, "select 1 as x"}).exitCode, 0);
  // The connection string, password and all, may come from standard input instead of the process list.
  auto piped = Run({"sql", "--connection", "-", "select 1 as x"}, withNew + "\n");
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "x\n1\n");
  EXPECT_EQ(Run({"sql", "--connection", "-", "select 1 as x"}, withOld + "\n").exitCode, 1);
  EXPECT_EQ(Run({"sql", "--connection", "-", "select 1 as x"}, "").exitCode, 1);
  auto translated = Run({"translate", "--dialect", "sqlserver", "--connection", "-", "1+1"}, withNew + "\n");
  EXPECT_EQ(translated.exitCode, 0) << translated.err;

  // A password with a tab at either end is kept whole on its way through the tool's connection string.
  ASSERT_EQ(Run({"server", "add-login", "(local)", "--user", "tab", "--password-stdin"}, "\tpw\t\n").exitCode, 0);
  EXPECT_EQ(Run({"test-connection", "--user", "tab", "--password-stdin"}, "\tpw\t\n").exitCode, 0);
  EXPECT_EQ(Run({"test-connection", "--user", "tab", "--password-stdin"}, "pw\n").exitCode, 1);
}

TEST_F(BadInputCli, AnUnusableEnginesOrTraceFileIsAnError) {
  fs::create_directories(dir_ / "folder.ini");
  std::ofstream(dir_ / "binary.ini", std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "\nxx\n";
  std::ofstream(dir_ / "text.ini") << "this is not\nan ini file\n";
  std::ofstream(dir_ / "locked.ini") << "[SQLOLEDB.1]\nEngine=embedded\n";
  fs::permissions(dir_ / "locked.ini", fs::perms::none);
  struct Case {
    const char* file;
    const char* message;
  };
  // Files that would silently give the defaults: a misspelled key, keys without the section, an empty
  // file or one with comments only, another section, an empty value.
  std::ofstream(dir_ / "misspelled.ini") << "[SQLOLEDB.1]\nEngine=embedded\nRot=/srv/sql\n";
  std::ofstream(dir_ / "nosection.ini") << "; engines\nEngine=embedded\n";
  std::ofstream(dir_ / "empty.ini").close();
  std::ofstream(dir_ / "comments.ini") << "; nothing here\n\n";
  std::ofstream(dir_ / "othersection.ini") << "[SQLOLEDB]\nEngine=embedded\n";
  std::ofstream(dir_ / "emptyvalue.ini") << "[SQLOLEDB.1]\r\nEngine=embedded\r\nRoot=   ; folder\r\n";
  std::vector<Case> cases = {{"typo.ini", "不存在"},
                             {"folder.ini", "是一个文件夹"},
                             {"binary.ini", "不是 INI 文件"},
                             {"text.ini", "不是 INI 文件: 第 1 行"},
                             {"misspelled.ini", "第 3 行: 未知的键 Rot"},
                             {"nosection.ini", "第 2 行: 键 Engine 不在 [SQLOLEDB.1] 节中"},
                             {"empty.ini", "中没有 [SQLOLEDB.1] 节"},
                             {"comments.ini", "中没有 [SQLOLEDB.1] 节"},
                             {"othersection.ini", "第 1 行: 未知的节 [SQLOLEDB]"},
                             {"emptyvalue.ini", "第 3 行: Root 的值是空的"}};
  if (::geteuid() != 0) cases.push_back({"locked.ini", "没有权限读取"});  // root reads it anyway
  for (const Case& c : cases) {
    auto r = RunProgram("veltrane", {"--engines", (dir_ / c.file).string(), "sql", "--connection", Server(), "select 1"});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "typo.ini")) << "a mistyped settings file is not created with the defaults";

  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  for (const char* trace : {"/dev/full", "/nonexistent-folder/trace.sql"}) {
    auto r = Run({"--trace-sql", trace, "sql", "--connection", Access(), "select 1 as x"});
    EXPECT_EQ(r.exitCode, 1) << trace;
    EXPECT_NE(r.err.find("语句跟踪文件"), std::string::npos) << trace << ": " << r.err;
  }
}

}  // namespace
