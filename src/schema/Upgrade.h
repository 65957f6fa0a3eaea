#pragma once
// The system structure upgrade: brings the suite's system tables in an existing database up to the shape
// this version expects, on the component's connection and dialect, without losing a row. Each step looks
// at the database and runs only when its table or column is missing, so a second run adds nothing; only
// the display-name and colour fixes run every time. Nothing records which steps ran.

#include <string>

namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

// An unforced run happens only when StructureUpgradeDue says so (`executable` is the program whose
// last-write date it compares; empty: the running one); a forced one always, and it first gives every
// table of the database the import-tag columns IMPORT_TAG and IMPORT_STAG unless LOCK has both. True
// when the main run happened. A failing data fix, drop, creation statement or row loop ends the run with
// its exception; a later run starts again and skips what is done. With UseClassifiedDictionary set and
// VT_DATADICT_CLASS missing, the three-level dictionary is built and the old one converted into it.
bool UpgradeSystemStructure(framework::TVeltrane& component, bool force, const std::string& executable = {});

}  // namespace vt::schema
