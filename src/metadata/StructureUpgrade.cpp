#include <stdexcept>

#include "metadata/TableDefinition.h"

namespace vt::metadata {

// The schema services' structure upgrade plugs in here.
void SystemStructureUpgrade(framework::TVeltrane&, bool) {
  throw std::runtime_error("本版本尚未提供系统结构升级");
}

}  // namespace vt::metadata
