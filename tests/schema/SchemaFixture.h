#pragma once
// A component on a fresh embedded database of either dialect, with every statement sent recorded.

#include <gtest/gtest.h>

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

namespace vt_test {

class SchemaTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    vt::db::engines::RegisterEmbeddedProviders();
    std::string name = GetParam();
    dir_ = FreshTestDir("schema-" + name);
    auto settings = std::make_shared<vt::db::EngineSettings>();
    settings->sqlServerRoot = (dir_ / "servers").string();
    settings_ = settings;
    app_.SetShortDateFormat("yyyy/M/d");
    ports_.events = &events_;
    ports_.clock = &clock_;
    ports_.application = &app_;
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetSys_DatabaseClass(name);
    connection_ = Open("work");
    v_->SetSys_AdoConnection(connection_.get());
    v_->VT().Sys_ADOConnection = connection_.get();
    v_->VT().DialectCode = Access() ? "A" : "S";
    connection_->SetTrace([this](const std::string& sql) { sent_.push_back(sql); });
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove_all(dir_);
  }

  bool Access() const { return std::string(GetParam()) == "access"; }

  std::string ConnectionText(const std::string& database) const {
    if (Access())
      return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
             vt::db::ConnectionString::QuoteValue((dir_ / (database + ".mdb")).string());
    return "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=" + database +
           ";Data Source=(local)";
  }

  std::unique_ptr<vt::db::Connection> Open(const std::string& database) {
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

  // The rows of a query as text, NULL as "\N".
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
  std::string Scalar(const std::string& sql, vt::db::Connection* on = nullptr) {
    auto rows = Rows(sql, on);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
  // The statements sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> s;
    s.swap(sent_);
    return s;
  }

  std::filesystem::path dir_;
  std::shared_ptr<const vt::db::EngineSettings> settings_;
  vt::platform::CountingEventPump events_;
  vt::platform::FixedClock clock_{{2026, 12, 16, 8, 5, 9, 0}};
  vt::platform::HeadlessApplication app_;
  vt::framework::VeltranePorts ports_;
  std::unique_ptr<vt::framework::TVeltrane> v_;
  std::unique_ptr<vt::db::Connection> connection_;
  std::vector<std::string> sent_;
};

}  // namespace vt_test
