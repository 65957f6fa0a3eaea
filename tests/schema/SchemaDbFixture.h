#pragma once
// A component on a fresh embedded database of either dialect (the test parameter, "access" or
// "sqlserver"), with a fixed clock, recorded progress windows and a statement trace.

#include <gtest/gtest.h>

#include <strings.h>

#include <filesystem>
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
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"

namespace schema_test {

class SchemaDb : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    vt::db::engines::RegisterEmbeddedProviders();
    dir_ = vt_test::FreshTestDir("schema_db");
    auto settings = std::make_shared<vt::db::EngineSettings>();
    settings->sqlServerRoot = (dir_ / "servers").string();
    settings_ = settings;
    ports_.events = &events_;
    ports_.clock = &clock_;
    ports_.progress = &progress_;
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetSys_DatabaseClass(GetParam());
    v_->OperatorName = "管理员";
    connection_ = std::make_unique<vt::db::Connection>(settings_);
    connection_->SetClock(&clock_);
    if (Access()) {
      std::string file = (dir_ / "work.mdb").string();
      vt::db::engines::CreateAccessDatabase(file, "");
      connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + vt::db::ConnectionString::QuoteValue(file);
    } else {
      vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
      vt::db::Connection master(settings_);
      master.SetConnectionString(
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=pubs;Data Source=(local)");
      master.Execute("CREATE DATABASE [work]");
      connectionString_ = "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=work;Data Source=(local)";
    }
    // Commands run in this process open their own connections on the same engines.
    vt::db::SetDefaultEngineSettings(settings_);
    connection_->SetConnectionString(connectionString_);
    connection_->Open();
    connection_->SetTrace([this](const std::string& sql) { sent_.push_back(sql); });
    v_->SetSys_AdoConnection(connection_.get());
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove_all(dir_);
  }

  bool Access() const { return std::string(GetParam()) == "access"; }
  // The dialect's spelling of a type: (Access, SQL Server).
  std::string T(const char* access, const char* sqlServer) const { return Access() ? access : sqlServer; }
  std::string Key() const { return Access() ? "[ID] Counter PRIMARY KEY" : "[ID] int IDENTITY PRIMARY KEY"; }
  // A text as a literal of the dialect, its quote doubled.
  std::string Lit(const std::string& value) const {
    std::string q = v_->SysStringQuote();
    return q + vt::framework::TVeltrane::ReplaceText(value, q, q + q, true) + q;
  }
  void Run(const std::vector<std::string>& statements) {
    for (const auto& s : statements) connection_->Execute(s);
  }
  // Every row of a query, fields as text ("\N" for NULL) joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    vt::db::Query q(*connection_);
    q.SetSql(sql);
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (std::size_t i = 0; i < q.FieldCount(); ++i) {
        if (i) row += "|";
        row += q.FieldAt(i).IsNull() ? "\\N" : q.FieldAt(i).AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }
  // The statements sent that start with the prefix (without regard to case).
  std::vector<std::string> Sent(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& s : sent_)
      if (s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0) out.push_back(s);
    return out;
  }

  std::filesystem::path dir_;
  std::string connectionString_;
  std::shared_ptr<const vt::db::EngineSettings> settings_;
  vt::platform::CountingEventPump events_;
  vt::platform::FixedClock clock_{{2026, 12, 16, 8, 5, 9, 0}};
  vt::platform::RecordingProgressWindows progress_;
  vt::framework::VeltranePorts ports_;
  std::unique_ptr<vt::framework::TVeltrane> v_;
  std::unique_ptr<vt::db::Connection> connection_;
  std::vector<std::string> sent_;
};

}  // namespace schema_test
