#pragma once
// param/Engines.ini: which engine serves each provider, and where the embedded SQL Server keeps its servers.

#include <string>

namespace vt::db {

class EngineSettings {
 public:
  // Defaults: SQLOLEDB.1 on the embedded engine, servers under <exeDir>/data/sqlserver, driver FreeTDS.
  EngineSettings();
  // Reads the file, creating it with the defaults when missing and createWhenMissing (a file named by the
  // user must exist). Raises DbError naming the line when the file cannot be created or read, is no INI
  // file, has a section or key of its own, an empty value, or no [SQLOLEDB.1] section. A relative Root is
  // taken from the executable's folder.
  static EngineSettings Load(const std::string& iniPath, bool createWhenMissing = true);
  // <folder of the running executable>/param/Engines.ini.
  static std::string DefaultPath();
  // The folder of the running executable, without a trailing separator.
  static std::string ExecutableDir();

  std::string sqlServerEngine = "embedded";  // embedded | odbc
  std::string sqlServerRoot;                 // absolute folder of the embedded servers
  std::string odbcDriver = "FreeTDS";
};

}  // namespace vt::db
