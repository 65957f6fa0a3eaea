// The mail and SMS parameter tables on both embedded engines.

#include <gtest/gtest.h>

#include <algorithm>

#include "ComponentDb.h"
#include "messaging/ParameterTables.h"
#include "text/Encoding.h"

using vt::messaging::LoadSmsParameters;
using vt::messaging::LoadSmtpParameters;

namespace {

// Both tables exist but hold no rows when a test body starts. The SMS table is created with its
// last-send column here; the test of an older table drops it and creates it again without that
// column.
class ParameterTables : public vt_test::ComponentDbTest {
 protected:
  void SetUp() override {
    ComponentDbTest::SetUp();
    CreateMailParameters();
    CreateSmsParameters(true);
  }
};

INSTANTIATE_TEST_SUITE_P(Dialects, ParameterTables, ::testing::Values("access", "sqlserver"));

// Pins the default row's statement text as well as the values loaded from it. The port is written
// as a bare number and the two flags as the dialect's false literal.
TEST_P(ParameterTables, AnEmptyMailTableGainsOneDefaultRowWithoutCredentials) {
  Trace();
  LoadSmtpParameters(*v_);
  const std::string no = v_->SysFalseLiteral();
  // Stops the test before sent_[1] is read if too few statements were captured.
  ASSERT_GE(sent_.size(), 3u);
  EXPECT_EQ(
      sent_[1],
      "Insert Into [邮件参数]([发件电子邮箱],[邮箱帐户名称],[邮箱登录密码],[邮件中采用的名称],[SMTP服务器],"
      "[邮件显示名称],[服务器端口],[使用SSL/TLS传输],[是否需要登陆],[系统提醒_最后发件日期]) Values(" +
          Q("") + "," + Q("") + "," + Q("") + "," + Q("邮件采用名称") + "," + Q("") + "," +
          Q("邮件显示名称") + ",25," + no + "," + no + "," + Q("") + ")");
  EXPECT_EQ(Rows("select count(*) from [邮件参数]")[0][0], "1");
  EXPECT_EQ(v_->Mail_SmtpPort, 25);
  EXPECT_FALSE(v_->Mail_UseSsl);
  EXPECT_FALSE(v_->Mail_NeedLogin);
  EXPECT_EQ(v_->Mail_SenderAddress, "");
  EXPECT_EQ(v_->Mail_Password, "");
  EXPECT_EQ(v_->Mail_DisplayName, "邮件显示名称");
  EXPECT_EQ(v_->Mail_LastSendDate, "");

  // A second load finds the row and inserts nothing.
  LoadSmtpParameters(*v_);
  EXPECT_EQ(Rows("select count(*) from [邮件参数]")[0][0], "1");
}

// The INI file names no mail account, so the sender address is expected to serve as the account
// name too. The proxy port is not configured either and falls back to 1080, while the proxy host
// comes from the file.
TEST_P(ParameterTables, DefaultRowsTakeTheHostsConfiguredValues) {
  WriteIni(
      "[EMAIL]\nDefaultSenderAddress=office@example.org\nDefaultPassword=p'w\"d\nDefaultSmtpHost=smtp."
      "example.org\n"
      "[SMS]\nDefaultGatewayAddresses=10.0.0.1:9900;10.0.0.2:9900\nDefaultUserName=acct\nDefaultPassword=s3\n"
      "DefaultProxyHost=192.168.1.1\n");
  Trace();
  LoadSmtpParameters(*v_);
  EXPECT_EQ(v_->Mail_SenderAddress, "office@example.org");
  EXPECT_EQ(v_->Mail_AccountName, "office@example.org");
  EXPECT_EQ(v_->Mail_Password, "p'w\"d");
  EXPECT_EQ(v_->Mail_SmtpHost, "smtp.example.org");
  LoadSmsParameters(*v_);
  EXPECT_EQ(v_->Sms_GatewayAddresses, "10.0.0.1:9900;10.0.0.2:9900");
  EXPECT_EQ(v_->Sms_UserName, "acct");
  EXPECT_EQ(v_->Sms_Password, "s3");
  EXPECT_EQ(v_->Sms_ProxyHost, "192.168.1.1");
  EXPECT_EQ(Rows("select [短信密码], [代理端口] from [短信参数]"),
            (std::vector<std::vector<std::string>>{{"s3", "1080"}}));
  // The configured passwords never stand in a statement's text.
  for (const auto& sql : sent_) {
    EXPECT_EQ(sql.find("p'w"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("'s3'"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("\"s3\""), std::string::npos) << sql;
  }
}

TEST_P(ParameterTables, MailRowValuesAndNulls) {
  connection_->Execute(
      "Insert Into [邮件参数]([发件电子邮箱],[邮箱帐户名称],[邮箱登录密码],[SMTP服务器],[邮件显示名称],"
      "[服务器端口],[使用SSL/TLS传输],[是否需要登陆],[系统提醒_最后发件日期]) Values(" +
      Q("a@b.cn") + "," + Q("acct") + "," + Q("secret") + "," + Q("mail.b.cn") + "," + Q("办公室") + ",465," +
      v_->SysTrueLiteral() + "," + v_->SysTrueLiteral() + "," + Q("2026-12-15") + ")");
  LoadSmtpParameters(*v_);
  EXPECT_EQ(v_->Mail_SenderAddress, "a@b.cn");
  EXPECT_EQ(v_->Mail_AccountName, "acct");
  EXPECT_EQ(v_->Mail_Password, "secret");
  EXPECT_EQ(v_->Mail_SmtpHost, "mail.b.cn");
  EXPECT_EQ(v_->Mail_DisplayName, "办公室");
  EXPECT_EQ(v_->Mail_SmtpPort, 465);
  EXPECT_TRUE(v_->Mail_UseSsl);
  EXPECT_TRUE(v_->Mail_NeedLogin);
  EXPECT_EQ(v_->Mail_LastSendDate, "2026-12-15");

  // The same object is loaded again, so the values of the first load must be replaced: with a NULL
  // port 465 has to become 25, not stay, and a NULL host or date has to become empty.
  connection_->Execute(
      "UPDATE [邮件参数] SET [服务器端口] = NULL, [SMTP服务器] = NULL, [使用SSL/TLS传输] = " +
      v_->SysFalseLiteral() + ", [系统提醒_最后发件日期] = NULL");
  LoadSmtpParameters(*v_);
  EXPECT_EQ(v_->Mail_SmtpPort, 25);
  EXPECT_EQ(v_->Mail_SmtpHost, "");
  EXPECT_FALSE(v_->Mail_UseSsl);
  EXPECT_EQ(v_->Mail_LastSendDate, "");
}

// The cases show the accepted ranges. Modes 0 and 1 are kept, while 5 and -1 become 1; a send
// count of 5000 is kept, while 200, 999 and the non-numeric "abc" become 1000. A missing or empty
// character set becomes gb2312, and a given one keeps its letter case.
TEST_P(ParameterTables, EmailSettingsAreClampedAndCharSetWrittenBack) {
  struct Case {
    const char* ini;
    const char* charSet;
    int mode, times;
  } cases[] = {
      {"", "gb2312", 1, 1000},
      {"[EMAIL]\nCharSet=\nSendMode=5\nSendTimes=200\n", "gb2312", 1, 1000},
      {"[EMAIL]\nCharSet=utf-8\nSendMode=0\nSendTimes=5000\n", "utf-8", 0, 5000},
      {"[EMAIL]\nCharSet=UTF-8\nSendMode=1\nSendTimes=999\n", "UTF-8", 1, 1000},
      {"[EMAIL]\nSendMode=-1\nSendTimes=abc\n", "gb2312", 1, 1000},
  };
  // The cases share one object and one table, so the first load inserts the default row and later
  // ones find it. What changes between them is the INI file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    LoadSmtpParameters(*v_);
    EXPECT_EQ(v_->Mail_CharSet, c.charSet);
    EXPECT_EQ(v_->Mail_SendMode, c.mode);
    EXPECT_EQ(v_->Mail_SendTimes, c.times);
    // The character set must be in the file afterwards even where the case left it out or empty.
    EXPECT_EQ(Ini("EMAIL", "CharSet"), c.charSet);
  }
}

TEST_P(ParameterTables, WithoutAnIniFileTheTableIsReadAndTheIniErrorRaised) {
  connection_->Execute("Insert Into [邮件参数]([SMTP服务器],[服务器端口]) Values(" + Q("h") + ",2525)");
  v_->SetIni_IniFilePath("");
  // A marker that differs from the default of 1000. It must survive, which shows that the INI
  // error is raised before the send count is assigned, while the table values checked below have
  // already been taken.
  v_->Mail_SendTimes = 7777;
  try {
    LoadSmtpParameters(*v_);
    // FAIL returns from the test instead of throwing, so the handler below does not swallow it.
    FAIL() << "no INI error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), vt::framework::kIniMissing);
  }
  EXPECT_EQ(v_->Mail_SmtpHost, "h");
  EXPECT_EQ(v_->Mail_SmtpPort, 2525);
  EXPECT_EQ(v_->Mail_SendTimes, 7777);
}

TEST_P(ParameterTables, AnEmptySmsTableGainsOneDefaultRow) {
  Trace();
  LoadSmsParameters(*v_);
  ASSERT_FALSE(sent_.empty());
  // Unlike the mail port, the proxy port is a text value here, so it is quoted.
  const std::string insert =
      "Insert Into [短信参数]([短信网关地址],[短信用户名],[短信密码],[代理模式],[代理主机],"
      "[代理端口],[代理用户名],[代理密码]) Values(" +
      Q("") + "," + Q("") + "," + Q("") + "," + Q("不使用代理") + "," + Q("") + "," + Q("1080") + "," +
      Q("") + "," + Q("") + ")";
  // Searches the whole trace, so the test does not depend on how many statements run before the
  // insert.
  EXPECT_NE(std::find(sent_.begin(), sent_.end(), insert), sent_.end());
  EXPECT_EQ(Rows("select count(*) from [短信参数]")[0][0], "1");
  EXPECT_EQ(v_->Sms_ProxyMode, "不使用代理");
  EXPECT_EQ(v_->Sms_ProxyPort, "1080");
  EXPECT_EQ(v_->Sms_LastSendDate, "");
  LoadSmsParameters(*v_);
  EXPECT_EQ(Rows("select count(*) from [短信参数]")[0][0], "1");
}

// The insert leaves the proxy mode column out, so it is NULL and must load as the "不使用代理" default.
// The other columns must come through unchanged.
TEST_P(ParameterTables, SmsRowValuesAndANullProxyMode) {
  connection_->Execute(
      "Insert Into [短信参数]([短信网关地址],[短信用户名],[短信密码],[代理主机],[代理端口],[代理用户名],"
      "[代理密码],[系统提醒_最后发件日期]) Values(" +
      Q("gw1:9900;gw2:9900") + "," + Q("u") + "," + Q("p") + "," + Q("proxy") + "," + Q("3128") + "," +
      Q("pu") + "," + Q("pp") + "," + Q("2026-12-01") + ")");
  LoadSmsParameters(*v_);
  EXPECT_EQ(v_->Sms_GatewayAddresses, "gw1:9900;gw2:9900");
  EXPECT_EQ(v_->Sms_UserName, "u");
  EXPECT_EQ(v_->Sms_Password, "p");
  EXPECT_EQ(v_->Sms_ProxyMode, "不使用代理");
  EXPECT_EQ(v_->Sms_ProxyHost, "proxy");
  EXPECT_EQ(v_->Sms_ProxyPort, "3128");
  EXPECT_EQ(v_->Sms_ProxyUser, "pu");
  EXPECT_EQ(v_->Sms_ProxyPassword, "pp");
  EXPECT_EQ(v_->Sms_LastSendDate, "2026-12-01");
}

// Replaces the table with one lacking the last-send column and expects the load to add it without
// losing the existing row.
TEST_P(ParameterTables, AnOlderSmsTableGainsTheLastSendColumnOnce) {
  connection_->Execute("DROP TABLE [短信参数]");
  CreateSmsParameters(false);
  connection_->Execute("Insert Into [短信参数]([短信用户名]) Values(" + Q("u") + ")");
  Trace();
  LoadSmsParameters(*v_);
  const auto columns = connection_->ColumnNames("短信参数");
  EXPECT_NE(std::find(columns.begin(), columns.end(), "系统提醒_最后发件日期"), columns.end());
  EXPECT_EQ(v_->Sms_UserName, "u");
  EXPECT_EQ(v_->Sms_LastSendDate, "");
  // Counts over the whole trace in upper case, whatever case the statement is written in. sent_
  // keeps growing, so a count still at 1 after the second load proves that no further ALTER TABLE
  // was sent.
  auto alters = [&] {
    return std::count_if(sent_.begin(), sent_.end(), [](const std::string& sql) {
      return vt::text::AsciiUpper(sql).find("ALTER TABLE") != std::string::npos;
    });
  };
  EXPECT_EQ(alters(), 1);
  LoadSmsParameters(*v_);
  EXPECT_EQ(alters(), 1);
}

// The tables start with a row for the other unit alone. Loading for the current unit must ignore
// that row and insert a default one of its own, leaving the other untouched.
TEST_P(ParameterTables, MultiUnitModeReadsAndInsertsTheCurrentUnitsRowOnly) {
  // A quote of either dialect inside the unit name stays part of the name.
  const std::string other = "总公司", unit = "分公司\"甲'乙";
  connection_->Execute("Insert Into [邮件参数]([所属单位],[SMTP服务器],[服务器端口]) Values(" + Q(other) +
                       "," + Q("main.host") + ",26)");
  connection_->Execute("Insert Into [短信参数]([所属单位],[短信用户名]) Values(" + Q(other) + "," + Q("总") +
                       ")");
  v_->MultiUnitMode = true;
  v_->CurrentUnit = unit;
  LoadSmtpParameters(*v_);
  LoadSmsParameters(*v_);
  EXPECT_EQ(v_->Mail_SmtpHost, "");
  EXPECT_EQ(v_->Mail_SmtpPort, 25);
  EXPECT_EQ(v_->Sms_UserName, "");
  // Ordering by port makes the result predictable: the new row has the default 25 and comes before
  // the other unit's 26.
  EXPECT_EQ(Rows("select [所属单位], [SMTP服务器] from [邮件参数] order by [服务器端口]"),
            (std::vector<std::vector<std::string>>{{unit, ""}, {other, "main.host"}}));
  EXPECT_EQ(Rows("select count(*) from [短信参数] where [所属单位] = " + Q(unit))[0][0], "1");
  EXPECT_EQ(Rows("select [短信用户名] from [短信参数] where [所属单位] = " + Q(other))[0][0], "总");

  // Switching to a unit that already has its row must read it and insert nothing, so the mail
  // table still holds two rows.
  v_->CurrentUnit = other;
  LoadSmtpParameters(*v_);
  LoadSmsParameters(*v_);
  EXPECT_EQ(v_->Mail_SmtpHost, "main.host");
  EXPECT_EQ(v_->Sms_UserName, "总");
  EXPECT_EQ(Rows("select count(*) from [邮件参数]")[0][0], "2");
}

// A failed load must not clear what an earlier one set. The marker is stored first and checked
// after the exception. Without a connection the mail load must raise as well.
TEST_P(ParameterTables, AMissingTableRaisesAndKeepsTheValues) {
  connection_->Execute("DROP TABLE [短信参数]");
  v_->Sms_UserName = "kept";
  EXPECT_THROW(LoadSmsParameters(*v_), std::exception);
  EXPECT_EQ(v_->Sms_UserName, "kept");
  v_->SetSys_AdoConnection(nullptr);
  EXPECT_THROW(LoadSmtpParameters(*v_), std::exception);
}

}  // namespace
