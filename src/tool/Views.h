#pragma once
// The saved queries of a run with the full design: Access select queries become views of the SQL Server
// database, SQL Server views saved select queries of the Access file, each translated into the target's
// dialect and created after the queries it reads.

#include <functional>
#include <string>
#include <vector>

namespace vt::db {
class Connection;
}

namespace vt::tool {

// What became of one saved query (view) of the source.
struct QueryReport {
  std::string name;
  std::string kind;  // "选择查询", "交叉表查询" …
  bool created = false;
  // Not created: why. Created: what the operator should know about it (empty when nothing).
  std::string reason;
};

// Direction 1 reads the Access file's saved queries, 2 the SQL Server database's views. A source that cannot
// list them gives one report without a name.
std::vector<QueryReport> CarryViews(int direction, db::Connection& access, db::Connection& sqlServer,
                                    const std::function<void()>& afterEach);

// Names of the source's views that the full design carries as views (SQL Server → Access), so that the
// table step leaves them alone; empty when the source cannot list them.
std::vector<std::string> ViewNames(db::Connection& source);

// One report line of a query.
std::string QueryText(const QueryReport& q);

}  // namespace vt::tool
