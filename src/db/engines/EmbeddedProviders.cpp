#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <optional>

#include "db/EngineSettings.h"
#include "db/Error.h"
#include "db/engines/Embedded.h"
#include "db/engines/EmbeddedSession.h"
#include "db/engines/Jet4Export.h"
#include "db/engines/Passwords.h"
#include "db/sql/Dialect.h"
#include "text/Encoding.h"

namespace vt::db::engines {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDbExtension = ".sqlite";

std::string Value(const ConnectionString& cs, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (auto v = cs.Get(k)) return text::Trim(*v);
  }
  return {};
}

bool IsTrue(const std::string& v) {
  return text::EqualsNoCase(v, "SSPI") || text::EqualsNoCase(v, "true") || text::EqualsNoCase(v, "yes");
}

// A server or database name is one entry of its folder, never a path out of it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.size() <= 123 && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void CheckFileName(const std::string& name, const char* what) {
  if (!IsPlainName(name)) throw DbError(std::string(what) + " '" + name + "' 无效");
}

// The entry of dir whose name equals want without regard to case.
std::optional<fs::path> FindNoCase(const fs::path& dir, const std::string& want) {
  std::error_code ec;
  if (fs::exists(dir / want, ec)) return dir / want;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (text::EqualsNoCase(it->path().filename().string(), want)) return it->path();
  }
  return std::nullopt;
}

std::string OsUser() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return "uid " + std::to_string(geteuid());
}

std::string DatabasePath(const fs::path& server, const std::string& name) {
  return (server / (name + kDbExtension)).string();
}

void CreateDatabaseIn(const fs::path& server, const std::string& name) {
  CheckFileName(name, "数据库名称");
  if (FindNoCase(server, name + kDbExtension)) {
    throw DbError("数据库 '" + name + "' 已存在。请选择其他数据库名称。");
  }
  CreateEmbeddedDbFile(DatabasePath(server, name), "sqlserver");
}

class AccessProvider : public Provider {
 public:
  std::unique_ptr<Session> Connect(const ConnectionString& cs, const ProviderContext& ctx) override {
    std::string path = Value(cs, {"Data Source"});
    if (path.empty()) throw DbError("连接字符串中没有指定数据库文件 (Data Source)");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw DbError("找不到文件 '" + path + "'。");
    auto db = OpenEmbeddedDb(path, sql::AccessDialect(), ctx.clock, "access");
    Variant stored = db->db.Scalar("SELECT value FROM vt$meta WHERE key = 'password'");
    if (!stored.IsNull()) {
      std::string given;
      if (auto v = cs.Get("Jet OLEDB:Database Password")) given = *v;
      if (!VerifyPassword(given, stored.AsText())) throw DbError("不是有效的密码。无法打开数据库 '" + path + "'。");
    }
    return WithJet4Build(path, std::make_unique<EmbeddedSession>(db, sql::AccessDialect(), nullptr));
  }
};

class SqlServerProvider : public Provider {
 public:
  explicit SqlServerProvider(std::string root) : root_(std::move(root)) {}

  std::unique_ptr<Session> Connect(const ConnectionString& cs, const ProviderContext& ctx) override {
    std::string root = ctx.settings != nullptr ? ctx.settings->sqlServerRoot : root_;
    std::string source = Value(cs, {"Data Source", "Server", "Address"});
    if (source.empty()) source = "(local)";
    std::string folderName = ServerFolderName(source);
    std::optional<fs::path> server;
    if (!root.empty() && IsPlainName(folderName)) {
      if (::access((fs::path(root) / folderName).c_str(), F_OK) != 0 && (errno == EACCES || errno == EPERM))
        throw DbError("没有权限访问服务器 '" + source + "' 的文件夹");
      server = FindNoCase(root, folderName);
    }
    std::error_code ec;
    if (!server || !fs::is_directory(*server, ec)) {
      throw DbError("[DBNETLIB][ConnectionOpen (Connect()).]SQL Server 不存在或拒绝访问。(服务器 '" + source + "')");
    }
    std::string user;
    if (IsTrue(Value(cs, {"Integrated Security", "Trusted_Connection"}))) {
      // Integrated security admits the operating-system user who created the server (the owner of its
      // folder); everyone else signs in with a login that user added.
      user = OsUser();
      struct stat st {};
      if (::stat(server->c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
        throw DbError("用户 '" + user + "' 登录失败。集成安全只接受建立此服务器的操作系统用户, 请用 SQL 登录名");
      }
    } else {
      user = Value(cs, {"User ID", "UID", "User"});
      std::string password;
      if (auto p = cs.Get("Password")) {
        password = *p;
      } else if (auto q = cs.Get("PWD")) {
        password = *q;
      }
      if (!CheckLogin(*server, user, password)) throw DbError("用户 '" + user + "' 登录失败。");
    }
    std::string database = Value(cs, {"Initial Catalog", "Database"});
    if (database.empty()) database = "master";
    std::optional<fs::path> file;
    if (IsPlainName(database)) file = FindNoCase(*server, database + kDbExtension);
    if (!file) throw DbError("无法打开登录所请求的数据库 '" + database + "'。登录失败。");
    auto db = OpenEmbeddedDb(file->string(), sql::SqlServerDialect(), ctx.clock, "sqlserver");
    fs::path serverDir = *server;
    return std::make_unique<EmbeddedSession>(db, sql::SqlServerDialect(),
                                             [serverDir](const std::string& name) { CreateDatabaseIn(serverDir, name); });
  }

 private:
  static bool CheckLogin(const fs::path& server, const std::string& user, const std::string& password) {
    if (user.empty()) return false;
    try {
      SqliteDb master(DatabasePath(server, "master"), false);
      Variant hash = master.Scalar("SELECT hash FROM vt$logins WHERE name = ? COLLATE NOCASE", {Variant(user)});
      return !hash.IsNull() && VerifyPassword(password, hash.AsText());
    } catch (const DbError&) {
      return false;
    }
  }

  std::string root_;
};

}  // namespace

std::string ServerFolderName(const std::string& dataSource) {
  std::string s = text::Trim(dataSource);
  std::size_t slash = s.find('\\');
  std::string host = s.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : s.substr(slash);
  if (text::EqualsNoCase(host, "(local)") || host == "." || text::EqualsNoCase(host, "localhost") ||
      host == "127.0.0.1") {
    host = "(local)";
  }
  return host + rest;
}

void RegisterEmbeddedProviders() {
  RegisterProvider("Microsoft.Jet.OLEDB.4.0", "embedded",
                   [](const EngineSettings&) { return std::make_unique<AccessProvider>(); });
  RegisterProvider("SQLOLEDB.1", "embedded", [](const EngineSettings& settings) {
    return std::make_unique<SqlServerProvider>(settings.sqlServerRoot);
  });
}

void CreateAccessDatabase(const std::string& path, const std::string& password) {
  CreateEmbeddedDbFile(path, "access");
  if (!password.empty()) {
    SqliteDb db(path, false);
    db.Run("INSERT INTO vt$meta(key, value) VALUES('password', ?)", {Variant(HashPassword(password))});
  }
}

void CreateSqlServer(const std::string& root, const std::string& name) {
  std::string folder = ServerFolderName(name);
  CheckFileName(folder, "服务器名称");
  std::error_code ec;
  const bool newRoot = !fs::exists(root, ec);
  fs::create_directories(root, ec);
  if (ec) {
    throw DbError((ec == std::errc::permission_denied ? "没有权限建立文件夹 '" : "无法建立文件夹 '") + root +
                  "': " + ec.message());
  }
  // Servers and their databases are for their owner's eyes only.
  if (newRoot) fs::permissions(root, fs::perms::owner_all, ec);
  if (FindNoCase(root, folder)) throw DbError("服务器 '" + name + "' 已存在");
  fs::path server = fs::path(root) / folder;
  if (::mkdir(server.c_str(), 0700) != 0) {
    throw DbError((errno == EACCES || errno == EPERM || errno == EROFS ? "没有权限建立服务器文件夹 '"
                                                                          : "无法建立服务器文件夹 '") +
                  server.string() + "'");
  }
  try {
    CreateEmbeddedDbFile(DatabasePath(server, "master"), "sqlserver");
    SqliteDb master(DatabasePath(server, "master"), false);
    master.Exec("CREATE TABLE vt$logins(name TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL)");
    CreateEmbeddedDbFile(DatabasePath(server, "pubs"), "sqlserver");
  } catch (...) {
    fs::remove_all(server, ec);
    throw;
  }
}

bool AddSqlLogin(const std::string& root, const std::string& server, const std::string& user,
                 const std::string& password) {
  std::string u = text::Trim(user);
  if (u.empty()) throw DbError("登录名不能为空");
  std::string folder = ServerFolderName(server);
  auto dir = IsPlainName(folder) ? FindNoCase(root, folder) : std::nullopt;
  if (!dir) throw DbError("服务器 '" + server + "' 不存在");
  SqliteDb master(DatabasePath(*dir, "master"), false);
  const bool existed = !master.Scalar("SELECT 1 FROM vt$logins WHERE name = ?", {Variant(u)}).IsNull();
  master.Run("INSERT INTO vt$logins(name, hash) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET hash = excluded.hash",
             {Variant(u), Variant(HashPassword(password))});
  return existed;
}

}  // namespace vt::db::engines
