#pragma once
// The system structure upgrade: brings the suite's system tables in an existing database up to the shape
// this version expects, on the component's connection and dialect, without losing a row. Each step looks
// at the database and runs only when its table or column is missing, so a second run adds nothing; only
// the display-name and colour fixes run every time. Nothing records which steps ran.

#include <string>
#include <vector>

namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

// An unforced run happens only when StructureUpgradeDue says so (`executable` is the program whose
// last-write date it compares; empty: the running one); a forced one always, and it first gives every
// table of the database the import-tag columns IMPORT_TAG and IMPORT_STAG unless LOCK has both. True
// when the main run happened. What refuses the run (no INI file; the old dictionary missing when the
// classified one is to be built) raises before anything is changed. A failing data fix, creation
// statement or row loop ends the run with its exception; a later run starts again and skips what is done.
// With UseClassifiedDictionary set and VT_DATADICT_CLASS missing, the three-level dictionary is built and
// the old one converted into it. An old-form 数据表子表 is kept as 数据表子表_旧_<yyyymmddhhnnss> and its
// rows copied into the new table where the columns allow; `notes`, when given, receives a line saying so.
bool UpgradeSystemStructure(framework::TVeltrane& component, bool force, const std::string& executable = {},
                            std::vector<std::string>* notes = nullptr);

}  // namespace vt::schema
