#pragma once
// The table-definition loader: reads one user table's description from 数据表信息 and 数据表项目 into
// property texts (one for the table, one per item), and repairs an outdated database when that fails.

#include <functional>
#include <string>
#include <vector>

namespace vt::db {
class Query;
}
namespace vt::framework {
class TVeltrane;
}

namespace vt::metadata {

// The messages of the repair path.
inline constexpr const char* kRepairStarting = "系统正在进行结构调整，请稍等……";
inline constexpr const char* kRepairDone = "系统结构调整完成，请重新登录系统!!";

// The structure upgrade the loader runs: unforced before every load, forced to repair a failed one.
using StructureUpgrade = std::function<void(framework::TVeltrane&, bool force)>;

// The system's own structure upgrade; the loader's default. What a run set aside (an old-form table kept
// under another name) is told in one information box.
void SystemStructureUpgrade(framework::TVeltrane& component, bool force);

// Runs the unforced upgrade (errors ignored), then reads the table row and the items of `tableName`
// (items in state 无效 left out) into tableText, physicalTable, `items` (display order) and, when given,
// `layoutItems` (by row and column position), and calls OnTableDefinitionLoaded (its errors ignored).
// With `reload` the loader runs its own SELECTs; otherwise it reads the rows open in the two queries,
// with their filters off. The two queries may be the same object; they stay open on the item rows.
//
// Any error while reading starts the repair: the information box kRepairStarting, the forced upgrade
// (errors ignored), the box kRepairDone, and the application's restart. Returns false then, with the
// error's message in `failure` when given; what was written before the error stays.
bool LoadTableDefinition(framework::TVeltrane& component, db::Query& infoQuery, db::Query& itemQuery,
                         const std::string& tableName, std::string& tableText,
                         std::vector<std::string>* items, std::vector<std::string>* layoutItems, bool reload,
                         std::string& physicalTable, const StructureUpgrade& upgrade = SystemStructureUpgrade,
                         std::string* failure = nullptr);

// LoadTableDefinition with one query for both and reload on.
bool GetTableDefinition(framework::TVeltrane& component, db::Query& query, const std::string& tableName,
                        std::string& tableText, std::vector<std::string>* items,
                        std::vector<std::string>* layoutItems, std::string& physicalTable,
                        const StructureUpgrade& upgrade = SystemStructureUpgrade,
                        std::string* failure = nullptr);

}  // namespace vt::metadata
