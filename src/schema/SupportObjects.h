#pragma once
// The SQL Server objects the suite relies on besides its tables: the pinyin-initials function
// VT_TOPY_SHORT in the working database, and the backup and restore procedures with their path function
// in master. They are created when missing and never replaced. Access databases have none of them.

#include <string>
#include <vector>

namespace vt::db {
class Connection;
}
namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

// Whether sysobjects holds an object of that name on the connection (no row, a null or a zero count:
// missing). Errors of the query reach the caller.
bool SqlServerObjectExists(db::Connection& connection, const std::string& name);

// The creation statement of each object, one object per statement.
const std::string& TopyShortFunctionText();
struct SupportObject {
  const char* name;
  const std::string& text;
};
// VT_BACKUP_CMD, VT_GetDbPath, VT_RestoreDb, VT_RESTORE_CMD, in the order they are created.
const std::vector<SupportObject>& BackupRestoreObjects();

// On SQL Server: creates VT_TOPY_SHORT on the component's connection when it is missing; a failing
// creation is let go. True when it was created. Errors of the existence query reach the caller.
bool InstallTopyShortFunction(framework::TVeltrane& component);

// On SQL Server with DatabaseName set: opens a connection to master (the component's connection string
// with only its catalog changed) and creates the four backup and restore objects that are missing, each
// failure let go. A master that cannot be opened ends it silently; errors of the existence queries reach
// the caller. Returns the names created.
std::vector<std::string> InstallBackupRestoreProcedures(framework::TVeltrane& component);

}  // namespace vt::schema
