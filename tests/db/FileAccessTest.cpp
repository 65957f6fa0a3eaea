// Who can read what the embedded engines create, and how they open files they may not change or read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "EmbeddedTestSupport.h"

namespace fs = std::filesystem;

namespace vt::db::testing {
namespace {

unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Runs what as another, unprivileged user when the tests run as root (root may read and write anything),
// else as the running user; returns what it reports, or the error that ended it.
std::string AsOtherUser(const std::function<std::string()>& what) {
  auto guarded = [&]() {
    try {
      return what();
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  if (::geteuid() != 0) return guarded();
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string report = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? guarded() : "setuid failed";
    ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return report;
}

class FileAccessTest : public EmbeddedTest {};

TEST_F(FileAccessTest, WhatTheEnginesCreateIsTheOwnersOnly) {
  auto s = NewSqlServer("work");
  s->Execute("CREATE TABLE [t]([x] int)");
  s->Execute("INSERT INTO [t] VALUES (1)");
  const fs::path root = settings_.sqlServerRoot, server = root / "(local)";
  EXPECT_EQ(Mode(root), 0700u);
  EXPECT_EQ(Mode(server), 0700u);
  for (const char* file : {"master.sqlite", "pubs.sqlite", "work.sqlite", "work.sqlite-wal"})
    EXPECT_EQ(Mode(server / file), 0600u) << file;
  auto a = NewAccess("a.mdb");
  a->Execute("CREATE TABLE [t]([x] Long)");
  EXPECT_EQ(Mode(dir_ / "a.mdb"), 0600u);
  EXPECT_EQ(Mode(dir_ / "a.mdb-wal"), 0600u);
}

TEST_F(FileAccessTest, IntegratedSecurityAdmitsTheServersCreator) {
  auto s = NewSqlServer("work");
  engines::AddSqlLogin(settings_.sqlServerRoot, "(local)", "app", "pw");
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand the server folder to another user";
  const fs::path server = fs::path(settings_.sqlServerRoot) / "(local)";
  ASSERT_EQ(::chown(server.c_str(), 65534, 65534), 0);
  try {
    Connect("SQLOLEDB.1", "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=work;Data Source=(local)");
    ADD_FAILURE() << "integrated security admitted a user who did not create the server";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("集成安全只接受建立此服务器的操作系统用户"), std::string::npos) << e.what();
  }
  // A login the creator added still signs in.
  auto login = Connect("SQLOLEDB.1", "Provider=SQLOLEDB.1;User ID=app;Password=pw;Initial Catalog=work;Data Source=(local)");
  EXPECT_EQ(Rows(*login, "SELECT 1").size(), 1u);
  ASSERT_EQ(::chown(server.c_str(), 0, 0), 0);
}

TEST_F(FileAccessTest, AFileThatCannotBeWrittenIsReadReadOnly) {
  {
    auto a = NewAccess("ro.mdb");
    a->Execute("CREATE TABLE [t]([x] Long)");
    a->Execute("INSERT INTO [t] VALUES (7)");
  }
  // Another user may read the file and its folder but write neither, as on read-only media.
  const fs::path file = dir_ / "ro.mdb";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  if (::geteuid() != 0) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string();
  std::string report = AsOtherUser([&]() {
    auto s = Connect("Microsoft.Jet.OLEDB.4.0", cs);
    std::string out = "rows=" + std::to_string(Rows(*s, "SELECT [x] FROM [t]").size());
    try {
      s->Execute("INSERT INTO [t] VALUES (8)");
      out += " inserted";
    } catch (const DbError& e) {
      out += std::string(" refused: ") + e.what();
    }
    return out;
  });
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(report.rfind("rows=1 refused: 数据库是只读的", 0), 0u) << report;
  EXPECT_FALSE(fs::exists(dir_ / "ro.mdb-shm")) << "no side files beside a file read read-only";
}

TEST_F(FileAccessTest, AFileThatCannotBeReadSaysSo) {
  auto s = NewSqlServer("work");
  { auto a = NewAccess("secret.mdb"); }
  if (::geteuid() != 0) fs::permissions(dir_ / "secret.mdb", fs::perms::none);
  for (const std::string& cs :
       {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (dir_ / "secret.mdb").string(),
        std::string("Provider=SQLOLEDB.1;User ID=app;Password=pw;Initial Catalog=work;Data Source=(local)")}) {
    if (cs.find("SQLOLEDB") != std::string::npos) {
      engines::AddSqlLogin(settings_.sqlServerRoot, "(local)", "app", "pw");
      // The server's files are its owner's: another user is refused for want of permission.
      if (::geteuid() != 0) continue;
    }
    std::string report = AsOtherUser([&]() {
      Connect(cs.find("SQLOLEDB") != std::string::npos ? "SQLOLEDB.1" : "Microsoft.Jet.OLEDB.4.0", cs);
      return std::string("opened");
    });
    EXPECT_NE(report.find("没有权限"), std::string::npos) << cs << ": " << report;
    EXPECT_EQ(report.find("不是"), std::string::npos) << cs << ": " << report;
  }
}

}  // namespace
}  // namespace vt::db::testing
