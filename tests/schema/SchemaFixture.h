#pragma once
// A component on a fresh embedded database of either dialect, with every statement sent recorded.

#include <string>
#include <vector>

#include "ComponentDb.h"

namespace vt_test {

class SchemaTest : public ComponentDbTest {
 protected:
  void SetUp() override {
    ComponentDbTest::SetUp();
    app_.SetShortDateFormat("yyyy/M/d");
    v_->VT().Sys_ADOConnection = connection_.get();
    v_->VT().DialectCode = Access() ? "A" : "S";
    Trace();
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
};

}  // namespace vt_test
