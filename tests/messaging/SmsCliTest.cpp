// `veltrane sms send` as a user runs it: the parameters come from the database's "短信参数" table.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "NodeScript.h"
#include "TestDir.h"
#include "apps/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using vt::testing::RunProgram;
using vt_test::NodeScript;

// The gateway and the program run as separate processes that share just the database file and the
// port. SetUp starts the gateway and lets the program create an empty database. A test then calls
// Parameters to store the settings and runs the send, which reads them from there.
class SmsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("sms-cli");
    log_ = dir_ / "gateway.log";
    gateway_ = std::make_unique<NodeScript>(
        "server.js", std::vector<std::string>{"--record", log_.string(), "--user", "vt", "--password", "gw-Pass",
                                              "--refuse", "13800000002"});
    ASSERT_EQ(RunProgram("veltrane", {"create-access", Db().string()}).exitCode, 0);
  }
  fs::path Db() const { return dir_ / "sms.mdb"; }
  std::string Connection() const { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Db().string(); }
  // One "短信参数" row pointing at the test gateway (after an address nothing listens on).
  void Parameters(const std::string& password) {
    const std::string address = "127.0.0.1:" + std::to_string(vt_test::ClosedPort()) + ";127.0.0.1:" +
                                std::to_string(gateway_->Port());
    auto r = RunProgram(
        "veltrane",
        {"sql", "--connection", Connection(),
         "CREATE TABLE [短信参数]([ID] Counter PRIMARY KEY, [所属单位] Text(50), [短信网关地址] Text(255), "
         "[短信用户名] Text(50), [短信密码] Text(50), [代理模式] Text(50), [代理主机] Text(50), [代理端口] Text(10), "
         "[代理用户名] Text(50), [代理密码] Text(50), [系统提醒_最后发件日期] Text(255))",
         "INSERT INTO [短信参数]([短信网关地址],[短信用户名],[短信密码],[代理模式],[代理主机],[代理端口]) VALUES ('" +
             address + "', 'vt', '" + password + "', '不使用代理', '192.0.2.1', '1080')"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  fs::path dir_, log_;
  std::unique_ptr<NodeScript> gateway_;
};

TEST_F(SmsCli, SendsWithTheTablesParametersAndPrintsBothResultLists) {
  Parameters("gw-Pass");
  // The dash makes the program take the connection string from standard input, which the last
  // argument supplies.
  auto r = RunProgram("veltrane", {"sms", "send", "--connection", "-", "--numbers", "13800000001；13800000003",
                                   "--text", "今晚停电,电费 5€"},
                      Connection() + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // After the line with the outcome, the first column names the list: 1 for numbers sent, 2 for
  // numbers that failed.
  EXPECT_EQ(r.out, "true\n1\t13800000001:m1\n1\t13800000003:m2\n");
  // The password may appear in neither output. A miss gives npos, so the sum equals twice npos,
  // wrapped around, when both searches miss; a hit in one of them changes it.
  EXPECT_EQ(r.out.find("gw-Pass") + r.err.find("gw-Pass"), 2 * std::string::npos);
  // A refused number makes the send false, with the reason.
  r = RunProgram("veltrane", {"sms", "send", "--connection", Connection(), "--numbers", "13800000001,13800000002",
                              "--text", "今晚停电"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The id goes on to m3 because the same gateway process served the first run.
  EXPECT_EQ(r.out, "false\n1\t13800000001:m3\n2\t13800000002:0x00000045\n");
  EXPECT_NE(r.err.find("短信没有全部发出: 有号码没有发出"), std::string::npos) << r.err;
  const auto submits = vt_test::RecordsOf(vt_test::ReadRecords(log_), "submit_sm");
  // Two runs with two numbers each; the refused number was submitted too and therefore counts.
  ASSERT_EQ(submits.size(), 4u);
  EXPECT_EQ(submits[0].at("message"), "今晚停电,电费 5€");
}

// A refused login is an outcome, not a program error: the exit code stays 0, false is printed
// without result lines, and the reason goes to standard error without the password.
TEST_F(SmsCli, ARefusedLoginPrintsFalseAndWhy) {
  Parameters("wrong-pw");
  auto r = RunProgram("veltrane", {"sms", "send", "--connection", Connection(), "--numbers", "13800000001", "--text",
                                   "x"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "false\n");
  EXPECT_NE(r.err.find("短信网关拒绝登录"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("wrong-pw"), std::string::npos);
}

// Here the exit code is 1, because no send could be attempted. The last case also shows that
// --gateway-library is what decides which library gets loaded.
TEST_F(SmsCli, UsageErrorsAndAMissingLibrary) {
  Parameters("gw-Pass");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string text;  // in standard error, or standard output for --help
  } cases[] = {
      {{"--help"}, 0, "用法: veltrane sms send"},
      {{"--connection", Connection(), "--text", "x"}, 1, "缺少 --numbers"},
      {{"--connection", Connection(), "--numbers", "1"}, 1, "缺少 --text"},
      {{"--numbers", "1", "--text", "x"}, 1, "缺少 --connection"},
      {{"--connection", Connection(), "--numbers", "1", "--text", "x", "--flag", "abc"}, 1, "必须是整数"},
      {{"--connection", Connection(), "--numbers", "1", "--text", "x", "--gateway-library",
        (dir_ / "nothing.so").string()},
       1, "无法加载短信网关客户端库 " + (dir_ / "nothing.so").string()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"sms", "send"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunProgram("veltrane", args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.text;
    EXPECT_NE((c.exitCode ? r.err : r.out).find(c.text), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
