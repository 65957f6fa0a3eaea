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

  std::unique_ptr<vt::db::Connection> OpenDatabase() {
    auto c = std::make_unique<vt::db::Connection>(settings_);
    c->SetClock(&clock_);
    if (Access()) {
      std::string file = (dir_ / "work.mdb").string();
      vt::db::engines::CreateAccessDatabase(file, "");
      c->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                             vt::db::ConnectionString::QuoteValue(file));
    } else {
      vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
      vt::db::Connection master(settings_);
      master.SetConnectionString(
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=pubs;Data Source=(local)");
      master.Execute("CREATE DATABASE [work]");
      c->SetConnectionString(
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=work;Data Source=(local)");
    }
    c->Open();
    return c;
  }

  // Records every statement sent from now on.
  void Trace() {
    connection_->SetTrace([this](const std::string& sql) { sent_.push_back(sql); });
  }

  // Every row of a SELECT as texts, NULL as "\N".
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    vt::db::Query q(*connection_);
    q.SetSql(sql);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (std::size_t i = 0; i < q.FieldCount(); ++i)
        row.push_back(q.FieldAt(i).IsNull() ? "\\N" : q.FieldAt(i).Value().AsText());
      rows.push_back(row);
    }
    return rows;
  }

  std::string IniText() const {
    std::ifstream in(iniPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteIni(const std::string& content) { std::ofstream(iniPath_, std::ios::binary) << content; }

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
