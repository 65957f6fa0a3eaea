// The e-mail and SMS reminder runs end to end: rules in 数据表提醒 over a described table on both engines,
// the clock fixed, mail to a real SMTP server on loopback and texts through the real gateway library to an
// SMPP server on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "NodeScript.h"
#include "SmtpTestServer.h"
#include "messaging/ReminderRuns.h"
#include "metadata/DefinitionFixture.h"

using namespace vt;
using vt::db::Variant;

namespace {

// Each test starts from the same small world: one described table 员工 with four rows, an empty rule
// table, one mark row per channel and a clock fixed at 2024-06-15. A test adds its rules with
// Rule, starts a loopback server, puts that server's port into the settings and runs a channel.
// The report lines, the received messages and the stored marks are then compared. Since the marks
// live in the ini file and the database, a second run within one test sees what the first one
// left.
class ReminderRunsTest : public vt_test::DefinitionTest {
 protected:
  // The SMS settings for the loopback gateway on `port`, user veltrane, password pw, no proxy.
  void UseGateway(int port) {
    v_->Sms_GatewayLibrary = VT_BIN_DIR "/libmsdp.so";
    v_->Sms_GatewayAddresses = "127.0.0.1:" + std::to_string(port);
    v_->Sms_UserName = "veltrane";
    v_->Sms_Password = "pw";
    v_->Sms_ProxyMode = "不使用代理";
    v_->Sms_ProxyPort = "0";
  }
  void SetUp() override {
    DefinitionTest::SetUp();
    // Date rules count their lead days from this day, so the due dates inserted below and the row
    // counts the tests expect have to change together with it.
    clock_.Set(platform::CivilTime{2024, 6, 15, 9, 30, 0, 0});
    CreateDescriptionTables();
    // The run writes its day mark to this file before it looks at rules, and marking throws when
    // the file is missing.
    v_->SetIni_IniFilePath(iniPath_);
    Insert("数据表信息", {{"编号", "001"},
                          {"名称", "员工"},
                          {"对应表", "员工"},
                          {"列表锁定列数", 0},
                          {"是否分页显示", false},
                          {"每页显示记录数", 100}});
    int order = 0;
    // The display name and the column name differ on purpose, such as 姓名 and XM. Rules may use
    // either, and the tests check which of the two ends up as a heading.
    for (const auto& [name, field, type] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"姓名", "XM", "字符型"},
                                                                        {"到期日期", "DQRQ", "日期型"},
                                                                        {"工资", "GZ", "数字型"},
                                                                        {"部门", "BM", "字符型"},
                                                                        {"手机", "SJ", "字符型"}})
      Insert("数据表项目", Item("员工", name, field, type, ++order));
    const std::string date = Access() ? "DateTime" : "datetime", number = Access() ? "Double" : "float";
    connection_->Execute("CREATE TABLE [员工]([ID] " + IntType() + ", [XM] " + TextType() + ", [DQRQ] " +
                         date + ", [GZ] " + number + ", [BM] " + TextType() + ", [SJ] " + TextType() + ")");
    // Date literals need the delimiter of the engine under test, so it is taken from the component
    // rather than written into the statements.
    const std::string d = v_->SysDateQuote();
    // Seen from 06-15 this row is five days overdue, the next is due in 3 days and the third in
    // 16. A lead of 3 days therefore selects two rows and a lead of 30 selects three.
    connection_->Execute("INSERT INTO [员工] VALUES (1, '张三', " + d + "2024-06-10" + d +
                         ", 5000, '销售', '13800000001')");
    // The angle brackets show whether the mail body escapes HTML, and the NULL phone shows what a
    // text does with an empty field.
    connection_->Execute("INSERT INTO [员工] VALUES (2, '李<四>', " + d + "2024-06-18" + d +
                         ", 5000, '财务', NULL)");
    connection_->Execute("INSERT INTO [员工] VALUES (3, '王五', " + d + "2024-07-01" + d +
                         ", 6000, '销售', '13800000003')");
    // With neither date nor pay, this row must stay out of date and number rules. It is in 销售, so
    // the department filter alone would let it through.
    connection_->Execute("INSERT INTO [员工] VALUES (4, '赵六', NULL, NULL, '销售', NULL)");

    CreateTable("数据表提醒", {{"提醒名称", kText},
                               {"数据表", kText},
                               {"数据项目", kText},
                               {"提醒类型", kText},
                               {"提前提醒天数", kFloat},
                               {"提醒数值", kFloat},
                               {"农历", kBool},
                               {"信息过滤条件", kText},
                               {"查询条件", kText},
                               {"SQL语句", kText},
                               {"显示项目", kText},
                               {"自动发送提醒邮件", kBool},
                               {"邮箱地址", kText},
                               {"自动发送提醒短信", kBool},
                               {"手机号码", kText},
                               {"短信内容", kText}});
    // Each channel keeps its own mark. The date column is left unset, so neither channel counts as
    // already run when a test begins.
    for (const char* table : {"邮件参数", "短信参数"}) {
      CreateTable(table, {{"所属单位", kText}, {"系统提醒_最后发件日期", kText}});
      Insert(table, {{"所属单位", "总部"}});
    }
    v_->Mail_SmtpHost = "127.0.0.1";
    v_->Mail_SenderAddress = "office@example.com";
  }

  // Report lines are expected in the order in which the rules were inserted, so the order of these
  // calls matters to the tests.
  void Rule(Row row) { Insert("数据表提醒", row); }

  // Runs the mail channel once and flattens each callback into "name, row count, result" joined by
  // tabs. An empty vector means that no rule was reported, which is how a run on an already marked
  // day looks.
  std::vector<std::string> RunEmail() {
    std::vector<std::string> lines;
    messaging::RunEmailReminders(*v_,
                                 [&](const std::string& name, std::size_t rows, const std::string& result) {
                                   lines.push_back(name + "\t" + std::to_string(rows) + "\t" + result);
                                 });
    return lines;
  }
};

INSTANTIATE_TEST_SUITE_P(Dialects, ReminderRunsTest, ::testing::Values("access", "sqlserver"));

TEST_P(ReminderRunsTest, EmailRunMailsEachDueRuleOnceADay) {
  vt_test::SmtpTestServer server(dir_ / "smtp");
  v_->Mail_SmtpPort = server.Port();
  // The limit is 06-15 plus 3 days, 06-18, and it is inclusive: 张三 (overdue) and 李<四> (exactly on
  // the limit) are selected, 王五 (07-01) is not. The blanks around the name and the addresses must
  // be trimmed away.
  Rule({{"提醒名称", " 合同到期 "},
        {"数据表", "员工"},
        {"数据项目", "到期日期"},
        {"提醒类型", "<日期型-年月日>提醒"},
        {"提前提醒天数", 3},
        {"显示项目", "姓名,到期日期"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", " boss@example.com;hr@example.com "}});
  // Two rows have a pay of 5000, but 李<四> is in 财务, so the filter leaves only 张三. The shown
  // columns mix a column name and a display name to test how a number rule resolves them.
  Rule({{"提醒名称", "工资"},
        {"数据表", "员工"},
        {"数据项目", "工资"},
        {"提醒类型", "<数字型>提醒"},
        {"提醒数值", 5000},
        {"信息过滤条件", "[部门]='销售'"},
        {"显示项目", "XM,工资"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", "boss@example.com"}});
  // Not selected: mail off, no address; selecting nothing; a statement the database refuses.
  Rule({{"提醒名称", "关"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "1=1"},
        {"自动发送提醒邮件", false},
        {"邮箱地址", "x@example.com"}});
  Rule({{"提醒名称", "无址"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "1=1"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", ""}});
  // This rule is selected and its statement runs, but no pay exceeds 9000. It is reported with
  // zero rows and sends no mail.
  Rule({{"提醒名称", "无到期"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "[工资]>9000"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", "x@example.com"}});
  // The broken expression must cost only this rule: the failure becomes its report line, and the
  // run goes on to its end without throwing.
  Rule({{"提醒名称", "坏语句"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "[没有]>"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", "x@example.com"}});

  const auto lines = RunEmail();
  // Six rules went in. The one with mail off and the one without an address leave no line at all,
  // and the fatal assertion guards the indexing below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "合同到期\t2\t0");
  EXPECT_EQ(lines[1], "工资\t1\t0");
  EXPECT_EQ(lines[2], "无到期\t0\t无到期记录");
  // Only the start is compared, because the rest is the error text for the refused statement,
  // which the test does not pin down.
  EXPECT_EQ(lines[3].rfind("坏语句\t0\t语句出错: ", 0), 0u) << lines[3];

  auto first = server.Message(1);
  EXPECT_EQ(first["subject"], "系统提醒信息【合同到期】(2024-06-15)");
  EXPECT_EQ(first["envelope-to"], "boss@example.com\nhr@example.com");
  // Part 1 of a mail is the empty plain text alternative, so the table of due rows is looked for
  // in part 2.
  const std::string html = first["part2.text"];
  EXPECT_NE(html.find("【合同到期】信息："), std::string::npos) << html;
  EXPECT_NE(html.find("&nbsp;姓名&nbsp;"), std::string::npos);
  EXPECT_NE(html.find("<Font size=2>李&lt;四&gt;</Font>"), std::string::npos);
  EXPECT_NE(html.find("<Font size=2>2024-06-18</Font>"), std::string::npos);
  EXPECT_EQ(html.find("王五"), std::string::npos);
  // Number rules name their columns by column name: XM is shown, 工资 (now GZ) is not.
  const std::string second = server.Message(2)["part2.text"];
  EXPECT_NE(second.find("&nbsp;XM&nbsp;"), std::string::npos) << second;
  EXPECT_EQ(second.find("5000"), std::string::npos);
  // Four rules were reported but only two had rows to send, so there is no third message.
  EXPECT_TRUE(server.Message(3).empty());
  EXPECT_EQ(Rows("select [系统提醒_最后发件日期] from [邮件参数]")[0][0], "2024-06-15");
  EXPECT_NE(IniText().find("LastEmailDate=2024-06-15"), std::string::npos);

  EXPECT_TRUE(RunEmail().empty());  // the same day again: nothing
  EXPECT_TRUE(server.Message(3).empty());
}

TEST_P(ReminderRunsTest, SmsRunTextsEachDueRowFilledIn) {
  const auto log = dir_ / "gateway.log";
  // The gateway writes what it receives to the log file, which is the only evidence of the texts
  // that were really submitted. It has to be running before UseGateway, since its port is known
  // only then.
  vt_test::NodeScript gateway("server.js",
                              {"--record", log.string(), "--user", "veltrane", "--password", "pw"});
  UseGateway(gateway.Port());
  // A lead of 30 days reaches 07-15 and takes in the three dated rows. The template holds three
  // known items and one unknown: [手机] is empty for 李<四> and vanishes, while [电话] is no item of the
  // table and stays as written.
  Rule({{"提醒名称", "到期"},
        {"数据表", "员工"},
        {"数据项目", "到期日期"},
        {"提醒类型", "<日期型-年月日>提醒"},
        {"提前提醒天数", 30},
        {"自动发送提醒短信", true},
        {"手机号码", "13900000000"},
        {"短信内容", " [姓名]的合同[到期日期]到期[手机][电话] "}});
  // An empty text is still reported, with its reason, whereas the next rule, which has no number,
  // is passed over silently.
  Rule({{"提醒名称", "空内容"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "1=1"},
        {"自动发送提醒短信", true},
        {"手机号码", "13900000000"},
        {"短信内容", ""}});
  Rule({{"提醒名称", "无号"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "1=1"},
        {"自动发送提醒短信", true},
        {"手机号码", ""},
        {"短信内容", "x"}});

  std::vector<std::string> lines;
  // Both runs append to the same vector, so the comparison after them also proves that the second
  // run reported nothing.
  auto report = [&](const std::string& name, std::size_t rows, const std::string& result) {
    lines.push_back(name + "\t" + std::to_string(rows) + "\t" + result);
  };
  messaging::RunSmsReminders(*v_, report);
  messaging::RunSmsReminders(*v_, report);  // the same day: nothing more
  EXPECT_EQ(lines, (std::vector<std::string>{"到期\t3\t已发送 3/3", "空内容\t0\t短信内容为空"}));
  // The log is read only after the gateway has stopped, so no record can still be on its way.
  gateway.Stop();
  std::vector<std::string> texts;
  for (const auto& r : vt_test::RecordsOf(vt_test::ReadRecords(log), "submit_sm"))
    texts.push_back(r.at("destination_addr") + " " + r.at("message"));
  // Sorting frees the test from the order of arrival. The expected order is that of the UTF-8
  // bytes, which puts 张 before 李 and 李 before 王.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"13900000000 张三的合同2024-06-10到期13800000001[电话]",
                                             "13900000000 李<四>的合同2024-06-18到期[电话]",
                                             "13900000000 王五的合同2024-07-01到期13800000003[电话]"}));
}

TEST_P(ReminderRunsTest, SmsRunCountsOnlyTextsThatReachedEveryNumber) {
  const auto log = dir_ / "gateway.log";
  // One of the two numbers is refused each time, so every text reaches one phone and misses the
  // other.
  vt_test::NodeScript gateway("server.js", {"--record", log.string(), "--user", "veltrane", "--password", "pw",
                                            "--refuse", "13900000001"});
  UseGateway(gateway.Port());
  Rule({{"提醒名称", "到期"},
        {"数据表", "员工"},
        {"数据项目", "到期日期"},
        {"提醒类型", "<日期型-年月日>提醒"},
        {"提前提醒天数", 30},
        {"自动发送提醒短信", true},
        {"手机号码", "13900000000,13900000001"},
        {"短信内容", "[姓名]的合同要到期了"}});
  std::vector<std::string> lines;
  messaging::RunSmsReminders(*v_, [&](const std::string& name, std::size_t rows, const std::string& result) {
    lines.push_back(name + "\t" + std::to_string(rows) + "\t" + result);
  });
  // A text counts as sent only when all its numbers accepted it, hence 0 of 3 although three
  // submissions succeeded. The reason appears once, not once per row.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "到期\t3\t已发送 0/3 短信没有全部发出: 有号码没有发出(被短信网关拒绝、不是手机号码或网关没有应答),见第二个结果"}));
  gateway.Stop();
  // Three rows times two numbers make six submissions: a refusal stops neither the other number
  // nor the rows that follow.
  EXPECT_EQ(vt_test::RecordsOf(vt_test::ReadRecords(log), "submit_sm").size(), 6u);
}

TEST_P(ReminderRunsTest, QueryGivesARulesStatementWithoutSendingOrMarking) {
  Rule({{"提醒名称", "工资"},
        {"数据表", "员工"},
        {"数据项目", "工资"},
        {"提醒类型", "<数字型>提醒"},
        {"提醒数值", 5000},
        {"自动发送提醒邮件", true},
        {"邮箱地址", "boss@example.com"}});
  // The rule is found by its trimmed name, and the result is empty when no rule has that name, so
  // it must be tested before it is dereferenced.
  const auto statement = messaging::ReminderRuleStatement(*v_, " 工资 ");
  ASSERT_TRUE(statement.has_value());
  EXPECT_EQ(statement->rfind("select [ID],[员工].[XM] As [XM],", 0), 0u) << *statement;
  // Without the department filter both rows with a pay of 5000 match, 张三 and 李<四>. The statement
  // is executed here to prove that the engine accepts it.
  EXPECT_EQ(Rows(*statement).size(), 2u);
  EXPECT_FALSE(messaging::ReminderRuleStatement(*v_, "无此规则").has_value());
  // Asking for the statement must not use up the day, or the real mail run would find it marked
  // and send nothing.
  EXPECT_EQ(IniText().find("LastEmailDate"), std::string::npos);
}

TEST_P(ReminderRunsTest, ADefinitionThatCannotBeLoadedEndsTheRunWithoutRestarting) {
  Rule({{"提醒名称", "坏表"},
        {"数据表", "员工"},
        {"提醒类型", "<SQL语句>提醒"},
        {"SQL语句", "1=1"},
        {"自动发送提醒邮件", true},
        {"邮箱地址", "x@example.com"}});
  // The item descriptions are dropped after the rule is stored, so the run finds the rule but
  // cannot load the definition of its table. Unlike a statement the database refuses, this leaves
  // the run as an exception.
  connection_->Execute("DROP TABLE [数据表项目]");
  EXPECT_THROW(RunEmail(), std::runtime_error);
  EXPECT_NE(IniText().find("LastEmailDate=2024-06-15"), std::string::npos);  // the day counts as done
  // The table is still missing, so a second attempt at the rules would throw again. The empty
  // result shows that the day's guard comes before any definition is loaded.
  EXPECT_TRUE(RunEmail().empty());
}

}  // namespace
