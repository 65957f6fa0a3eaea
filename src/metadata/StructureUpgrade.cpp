#include <string>
#include <vector>

#include "framework/Veltrane.h"
#include "metadata/TableDefinition.h"
#include "platform/Dialogs.h"
#include "schema/Upgrade.h"

namespace vt::metadata {

void SystemStructureUpgrade(framework::TVeltrane& component, bool force) {
  // What the run set aside is told to the operator, also when a later step ended it.
  std::vector<std::string> notes;
  auto tell = [&] {
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "\n") + note;
    if (!text.empty()) component.Dialogs().Information(text);
  };
  try {
    schema::UpgradeSystemStructure(component, force, {}, &notes);
  } catch (...) {
    tell();
    throw;
  }
  tell();
}

}  // namespace vt::metadata
