#include "metadata/TableDefinition.h"
#include "schema/Upgrade.h"

namespace vt::metadata {

void SystemStructureUpgrade(framework::TVeltrane& component, bool force) {
  schema::UpgradeSystemStructure(component, force);
}

}  // namespace vt::metadata
