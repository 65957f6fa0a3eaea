// veltrane settings load and settings window-profile as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "RunProgram.h"

namespace {

class SettingsCli : public vt::testing::EmbeddedCliTest {
 protected:
  SettingsCli() : EmbeddedCliTest("settings-cli") {}
  void SetUp() override {
    EmbeddedCliTest::SetUp();
    ini_ = (dir_ / "v.ini").string();
    std::ofstream(ini_).close();
  }
  // Name=value lines of an output.
  static std::map<std::string, std::string> Values(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  std::string IniText() const {
    std::ifstream in(ini_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string ini_;
};

TEST_F(SettingsCli, HelpOnBothCommands) {
  auto top = Run({"--help"});
  EXPECT_NE(top.out.find("settings window-profile"), std::string::npos);
  for (const char* cmd : {"load", "window-profile"}) {
    auto r = Run({"settings", cmd, "--help"});
    EXPECT_EQ(r.exitCode, 0) << cmd;
    EXPECT_NE(r.out.find("用法: veltrane settings"), std::string::npos) << cmd;
  }
}

TEST_F(SettingsCli, LoadPrintsEveryStateAndHidesPasswords) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  std::string mail = "CREATE TABLE [邮件参数] ([所属单位] Text(255)";
  for (const char* c :
       {"发件电子邮箱", "邮箱帐户名称", "邮箱登录密码", "邮件中采用的名称", "SMTP服务器", "邮件显示名称"})
    mail += std::string(", [") + c + "] Text(255)";
  mail +=
      ", [服务器端口] Long, [使用SSL/TLS传输] YesNo, [是否需要登陆] YesNo, [系统提醒_最后发件日期] "
      "Text(255))";
  std::string sms = "CREATE TABLE [短信参数] ([所属单位] Text(255)";
  for (const char* c : {"短信网关地址", "短信用户名", "短信密码", "代理模式", "代理主机", "代理端口",
                        "代理用户名", "代理密码", "系统提醒_最后发件日期"})
    sms += std::string(", [") + c + "] Text(255)";
  sms += ")";
  auto made = Run(
      {"sql", "--connection", Access(), mail, sms,
       "INSERT INTO [邮件参数] ([SMTP服务器], [邮箱登录密码], [服务器端口]) VALUES ('smtp.example.org', "
       "'Secret-Mail-77', 587)",
       "INSERT INTO [短信参数] ([短信用户名], [短信密码], [代理密码]) VALUES ('acct', 'Secret-Sms-88', '')"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::ofstream(ini_) << "[PARAM]\n单位编号=U1\n操作机编号=M2\n";

  // The connection string comes from standard input.
  auto r =
      Run({"settings", "load", "--ini", ini_, "--connection", "-", "--screen", "1280x1024"}, Access() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto v = Values(r.out);
  EXPECT_EQ(v["UnitNumber"], "U1");
  EXPECT_EQ(v["MachineNumber"], "U1M2");
  EXPECT_EQ(v["DataInfoWinHeight"], "874");
  EXPECT_EQ(v["WinWidth"], "1000");
  EXPECT_EQ(v["T_Win_ComItemColor"], "-2147483640");
  EXPECT_EQ(v["Mail_SmtpHost"], "smtp.example.org");
  EXPECT_EQ(v["Mail_SmtpPort"], "587");
  EXPECT_EQ(v["Mail_Password"], "***");
  EXPECT_EQ(v["Sms_UserName"], "acct");
  EXPECT_EQ(v["Sms_Password"], "***");
  EXPECT_EQ(v["Sms_ProxyPassword"], "");
  EXPECT_EQ(v["Sms_ProxyMode"], "不使用代理");
  for (const auto* text : {&r.out, &r.err}) {
    EXPECT_EQ(text->find("Secret-Mail-77"), std::string::npos);
    EXPECT_EQ(text->find("Secret-Sms-88"), std::string::npos);
  }
  // 系统参数 is missing: said on standard error, and the load went on.
  EXPECT_NE(r.err.find("警告: 未读取[系统参数]"), std::string::npos) << r.err;
  EXPECT_EQ(v["ShowLoginName"], "true");
}

// Rows a load changes through the row itself are in the trace too, one UPDATE per row with its values,
// passwords as ***; a new trace file is the owner's only.
TEST_F(SettingsCli, TheTraceShowsRowsChangedThroughTheRowWithoutPasswords) {
  ASSERT_EQ(Run({"create-access", (dir_ / "a.mdb").string()}).exitCode, 0);
  std::string mail = "CREATE TABLE [邮件参数] ([所属单位] Text(255)";
  for (const char* c :
       {"发件电子邮箱", "邮箱帐户名称", "邮箱登录密码", "邮件中采用的名称", "SMTP服务器", "邮件显示名称"})
    mail += std::string(", [") + c + "] Text(255)";
  mail += ", [服务器端口] Long, [使用SSL/TLS传输] YesNo, [是否需要登陆] YesNo, [系统提醒_最后发件日期] Text(255))";
  auto made = Run({"sql", "--connection", Access(), mail,
                   "CREATE TABLE [系统参数] ([ID] Counter PRIMARY KEY, [工资月份_跨月数] Long, [工资月份_起始日] Long,"
                   " [工资月份_结算日] Long)",
                   "INSERT INTO [系统参数] ([工资月份_起始日]) VALUES (5)"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::ofstream(ini_) << "[PARAM]\n单位编号=U1\n[EMAIL]\nDefaultPassword=Secret-Mail-77\n";
  const std::string trace = (dir_ / "trace.sql").string();

  auto r = Run({"--trace-sql", trace, "settings", "load", "--ini", ini_, "--connection", Access()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(trace, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("\nUPDATE [系统参数] SET [工资月份_跨月数] = 0, [工资月份_结算日] = 10 WHERE "), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nUPDATE [邮件参数] SET [邮箱登录密码] = '***' WHERE "), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret-Mail-77"), std::string::npos) << text;
}

TEST_F(SettingsCli, LoadWithoutAnIniFileFails) {
  auto r = Run({"settings", "load", "--ini", (dir_ / "missing.ini").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("INI文件不存在"), std::string::npos);
  EXPECT_EQ(Run({"settings", "load", "--ini", ini_, "--screen", "wide"}).exitCode, 1);
}

TEST_F(SettingsCli, WindowProfileStoresACapturedWindow) {
  auto first = Run({"settings", "window-profile", "--ini", ini_});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(Values(first.out)["WinAutoMax"], "true");
  EXPECT_EQ(Values(first.out)["WindowState"], "wsMaximized");

  auto captured = Run({"settings", "window-profile", "--ini", ini_, "--capture", "700x500+10+20"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  auto v = Values(Run({"settings", "window-profile", "--ini", ini_, "--screen", "600x400"}).out);
  EXPECT_EQ(v["WinAutoMax"], "false");
  EXPECT_EQ(v["WinWidth"], "700");
  EXPECT_EQ(v["WindowState"], "wsNormal");
  EXPECT_EQ(v["WindowWidth"], "600");  // clamped to the screen
  EXPECT_EQ(v["WindowHeight"], "400");
  EXPECT_EQ(v["WindowLeft"], "10");

  // A dialog keeps no profile; a mistyped state changes nothing.
  const std::string before = IniText();
  EXPECT_EQ(
      Run({"settings", "window-profile", "--ini", ini_, "--capture", "300x200+0+0", "--border", "bsDialog"})
          .exitCode,
      0);
  auto bad = Run({"settings", "window-profile", "--ini", ini_, "--capture", "300by200"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("--capture"), std::string::npos);
  EXPECT_EQ(IniText(), before);

  EXPECT_EQ(
      Values(Run({"settings", "window-profile", "--ini", ini_, "--capture", "maximized"}).out)["WinAutoMax"],
      "true");
}

}  // namespace
