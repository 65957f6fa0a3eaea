#pragma once
// The schema fixture with what the upgrade and dictionary tests add: recorded progress windows, an
// operator, the dialect's spellings and literals, and rows as "|"-joined lines.

#include <string>
#include <vector>

#include "SchemaFixture.h"
#include "platform/Progress.h"

namespace vt_test {

class UpgradeDbTest : public SchemaTest {
 protected:
  using Lines = std::vector<std::string>;

  UpgradeDbTest() { ports_.progress = &progress_; }
  void SetUp() override {
    SchemaTest::SetUp();
    v_->OperatorName = "管理员";
    // Commands run in this process open their own connections on the same engines.
    vt::db::SetDefaultEngineSettings(settings_);
  }

  // The dialect's spelling: (Access, SQL Server).
  std::string T(const char* access, const char* sqlServer) const { return Access() ? access : sqlServer; }
  std::string Key() const { return Access() ? "[ID] Counter PRIMARY KEY" : "[ID] int IDENTITY PRIMARY KEY"; }
  std::string True() const { return v_->SysTrueLiteral(); }
  std::string False() const { return v_->SysFalseLiteral(); }
  void Run(const Lines& statements) {
    for (const auto& s : statements) connection_->Execute(s);
  }
  // Each row's fields joined by "|".
  Lines Joined(const std::string& sql) {
    Lines out;
    for (const auto& row : Rows(sql)) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
      out.push_back(line);
    }
    return out;
  }

  vt::platform::RecordingProgressWindows progress_;
};

}  // namespace vt_test
