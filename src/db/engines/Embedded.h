#pragma once
// The two embedded engines: "Microsoft.Jet.OLEDB.4.0" (Access dialect, one SQLite file per database)
// and "SQLOLEDB.1" (T-SQL, a server is a folder of SQLite files under EngineSettings::sqlServerRoot).
//
// Server names: "(local)", ".", "localhost" and "127.0.0.1" (in any letter case) all name the server
// folder "(local)"; other names are folder names compared without regard to case. Each database is
// "<name>.sqlite" in its server's folder.
//
// Both engines list tables and views in the order they were created, keep dates as day serials from
// 1899-12-30 (sql/ColumnTypes.h), and write each statement and each posted row in its own transaction
// in a WAL journal with synchronous=NORMAL: durable against a crash of the program when the call returns.

#include <string>

namespace vt::db::engines {

// Registers both providers with kind "embedded".
void RegisterEmbeddedProviders();

// A new, empty Access database; an empty password means none. Fails when the file exists.
void CreateAccessDatabase(const std::string& path, const std::string& password);

// A new server folder under root with the databases master and pubs. Fails when it exists.
void CreateSqlServer(const std::string& root, const std::string& name);

// Adds a SQL login to the server, or sets the password of an existing one (then true); stored hashed in
// master.
bool AddSqlLogin(const std::string& root, const std::string& server, const std::string& user,
                 const std::string& password);

// The folder name a Data Source names ("(local)" for its aliases).
std::string ServerFolderName(const std::string& dataSource);

}  // namespace vt::db::engines
