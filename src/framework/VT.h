#pragma once
// TVT, the schema helper that TVeltrane owns: its connection and dialect. Its operations (table and column
// DDL in both dialects) are in schema/VT.h, a layer above the component.

#include <string>

namespace vt::db {
class Connection;
}

namespace vt::framework {

class TVeltrane;

class TVT {
 public:
  explicit TVT(TVeltrane& owner) : owner_(owner) {}
  TVT(const TVT&) = delete;
  TVT& operator=(const TVT&) = delete;

  TVeltrane& Owner() const { return owner_; }

  db::Connection* Sys_ADOConnection = nullptr;  // not owned
  std::string DialectCode = "A";                // "A" Jet SQL, anything else T-SQL; compared exactly
  std::string ConstraintTag;                    // part of SQL Server constraint names; never set here

 private:
  TVeltrane& owner_;
};

}  // namespace vt::framework
