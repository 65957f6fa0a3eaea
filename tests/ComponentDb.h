#pragma once
// A TVeltrane on a fresh embedded database of one dialect (the test parameter: "access" or "sqlserver"),
// with an INI file of its own and headless ports the test can set (screen, input methods, clock).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestDir.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/EngineSettings.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "text/IniFile.h"

namespace vt_test {

class ComponentDbTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    vt::db::engines::RegisterEmbeddedProviders();
    dir_ = FreshTestDir(std::string("component-") + GetParam());
    auto settings = std::make_shared<vt::db::EngineSettings>();
    settings->sqlServerRoot = (dir_ / "servers").string();
    settings_ = settings;
    app_.SetInputMethods({});
    ports_.events = &events_;
    ports_.clock = &clock_;
    ports_.application = &app_;
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetSys_DatabaseClass(GetParam());
    connection_ = OpenDatabase();
    v_->SetSys_AdoConnection(connection_.get());
    iniPath_ = (dir_ / "veltrane.ini").string();
    std::ofstream(iniPath_).close();
    v_->SetIni_IniFilePath(iniPath_);
  }
  void TearDown() override {
    v_.reset();
    connection_.reset();
    std::filesystem::remove_all(dir_);
  }

  bool Access() const { return std::string(GetParam()) == "access"; }
  // Column types of the dialect for the suite's tables.
  std::string TextType() const { return Access() ? "Text(255)" : "nvarchar(255)"; }
  std::string IntType() const { return Access() ? "Long" : "int"; }
  std::string BoolType() const { return Access() ? "YesNo" : "bit"; }

  // What the suite's programs are given to open a database of the test's dialect.
  std::string ConnectionText(const std::string& database = "work") const {
    if (Access())
      return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
             vt::db::ConnectionString::QuoteValue((dir_ / (database + ".mdb")).string());
    return "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=" + database +
           ";Data Source=(local)";
  }

  // A new database of the dialect, opened; the server is made with the first one.
  std::unique_ptr<vt::db::Connection> OpenDatabase(const std::string& database = "work") {
    auto c = std::make_unique<vt::db::Connection>(settings_);
    c->SetClock(&clock_);
    if (Access()) {
      vt::db::engines::CreateAccessDatabase((dir_ / (database + ".mdb")).string(), "");
    } else {
      if (!std::filesystem::exists(settings_->sqlServerRoot))
        vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
      vt::db::Connection pubs(settings_);
      pubs.SetConnectionString(ConnectionText("pubs"));
      pubs.Execute("CREATE DATABASE [" + database + "]");
    }
    c->SetConnectionString(ConnectionText(database));
    c->Open();
    return c;
  }

  // Records every statement sent from now on.
  void Trace() {
    connection_->SetTrace([this](const std::string& sql) { sent_.push_back(sql); });
  }

  // Every row of a SELECT as texts, NULL as "\N"; on the test's database unless `on` is given.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, vt::db::Connection* on = nullptr) {
    vt::db::Query q(on ? *on : *connection_);
    q.SetSql(sql);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !q.Eof(); q.Next()) {
      rows.emplace_back();
      for (std::size_t i = 0; i < q.FieldCount(); ++i)
        rows.back().push_back(q.FieldAt(i).IsNull() ? "\\N" : q.FieldAt(i).AsString());
    }
    return rows;
  }
  // A text as a literal of the dialect.
  std::string Q(const std::string& text) const {
    return vt::framework::TVeltrane::QuotedLiteral(text, v_->SysStringQuote());
  }

  // The suite's mail and SMS parameter tables; older SMS tables lack the last send date.
  void CreateMailParameters() {
    const std::string t = TextType();
    connection_->Execute("CREATE TABLE [邮件参数] ([所属单位] " + t + ", [发件电子邮箱] " + t +
                         ", [邮箱帐户名称] " + t + ", [邮箱登录密码] " + t + ", [邮件中采用的名称] " + t +
                         ", [SMTP服务器] " + t + ", [邮件显示名称] " + t + ", [服务器端口] " + IntType() +
                         ", [使用SSL/TLS传输] " + BoolType() + ", [是否需要登陆] " + BoolType() +
                         ", [系统提醒_最后发件日期] " + t + ")");
  }
  void CreateSmsParameters(bool withLastSendDate) {
    const std::string t = TextType();
    std::string sql = "CREATE TABLE [短信参数] ([所属单位] " + t;
    for (const char* c : {"短信网关地址", "短信用户名", "短信密码", "代理模式", "代理主机", "代理端口",
                          "代理用户名", "代理密码"})
      sql += std::string(", [") + c + "] " + t;
    if (withLastSendDate) sql += ", [系统提醒_最后发件日期] " + t;
    connection_->Execute(sql + ")");
  }

  std::string IniText() const {
    std::ifstream in(iniPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteIni(const std::string& content) { std::ofstream(iniPath_, std::ios::binary) << content; }
  // One value of the INI file, "<missing>" where it has none.
  std::string Ini(const std::string& section, const std::string& key) {
    return vt::text::IniFile(iniPath_).ReadString(section, key, "<missing>");
  }

  std::filesystem::path dir_;
  std::shared_ptr<const vt::db::EngineSettings> settings_;
  vt::platform::CountingEventPump events_;
  vt::platform::FixedClock clock_{{2026, 12, 16, 8, 5, 9, 0}};
  vt::platform::HeadlessApplication app_;
  vt::framework::VeltranePorts ports_;
  std::unique_ptr<vt::framework::TVeltrane> v_;
  std::unique_ptr<vt::db::Connection> connection_;
  std::string iniPath_;
  std::vector<std::string> sent_;
};

}  // namespace vt_test
