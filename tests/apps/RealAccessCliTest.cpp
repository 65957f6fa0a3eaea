// veltrane on the real Access fixture files: counts, field kinds, and writes refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"
#include "Shell.h"

namespace fs = std::filesystem;
using vt::testing::RunProgram;

namespace {

using vt_test::FileContents;

// Works on a copy of the fixture, since it tries a delete, and compares the file's bytes from
// before and after to show that the refusal left nothing changed.
TEST(RealAccessCli, SqlCountsKindsAndRefusesWrites) {
  // The process id keeps test processes running at the same time apart; the folder is cleared
  // first because an earlier process with the same id may have left one behind.
  const fs::path dir = fs::path(VT_TEST_TMP) / ("real-access-cli-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "nwind.mdb";
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", file);
  const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string();
  const std::string before = FileContents(file);

  auto count = RunProgram("veltrane", {"sql", "--connection", cs, "select count(*) from [Orders]"});
  EXPECT_EQ(count.exitCode, 0) << count.err;
  // The output is a header line and then the value, so the text after the first line break is
  // compared: a header, a break and "830\n" leave "830\n".
  EXPECT_EQ(count.out.substr(count.out.find('\n') + 1), "830\n");

  auto kinds = RunProgram("veltrane", {"sql", "--connection", cs, "--kinds",
                                       "select [OrderID], [Freight], [OrderDate], [ShipName] from [Orders] "
                                       "where [OrderID] = 10248"});
  EXPECT_EQ(kinds.exitCode, 0) << kinds.err;
  // With --kinds a second line giving the kind of each field stands between the column names and
  // the rows.
  EXPECT_EQ(kinds.out,
            "OrderID\tFreight\tOrderDate\tShipName\n"
            "TAutoIncField\tTBCDField\tTDateTimeField\tTWideStringField\n"
            "10248\t32.38\t1994-08-04 00:00:00\tVins et alcools Chevalier\n");

  auto write = RunProgram("veltrane", {"sql", "--connection", cs, "delete from [Orders]"});
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_NE(write.err.find("此Access文件在本平台上为只读,不能修改"), std::string::npos) << write.err;
  EXPECT_EQ(FileContents(file), before);
  fs::remove_all(dir);
}

TEST(RealAccessCli, AceColumnsShowTheirValues) {
  const fs::path peer = fs::path(VT_FIXTURES) / "access-peer";
  struct Case {
    const char* file;
    const char* sql;
    const char* out;
  } cases[] = {
      {"data_V2016_attachments.accdb", "select * from Table1",
       "ID\tComment\tAttachments\n"
       "TAutoIncField\tTWideStringField\tTMemoField\n"
       "1\t0 Attachments\t\n"
       "2\t1 Attachment\tattachment1.txt\n"
       "3\t3 Attachments\tattachment1.txt; attachment2.txt; attachment3.txt\n"},
      {"data_V2016_bigint.accdb", "select * from [Table]", "ID\tNumeric\nTAutoIncField\tTLargeintField\n1\t42\n"},
  };
  for (const auto& c : cases) {
    const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (peer / c.file).string();
    auto r = RunProgram("veltrane", {"sql", "--connection", cs, "--kinds", c.sql});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Several attachments of one row come out joined by "; " in one field, and a row without any
    // gives an empty field after its tab.
    EXPECT_EQ(r.out, c.out) << c.file;
  }
}

// An .accdb encrypted with its database password reads with the password of the connection string; a
// wrong or missing one gets Access's message, and nothing decrypted is left in TMPDIR.
TEST(RealAccessCli, EncryptedAccdbReadsWithItsPassword) {
  const fs::path dir = fs::path(VT_TEST_TMP) / ("real-access-crypt-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  // Copied into a string before setenv, which may invalidate the pointer getenv returned. An unset
  // and an empty TMPDIR both become "" here, so both end up unset at the end.
  const std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  // The started program inherits this value, and RunProgram puts its own run folder there too.
  // FinishProgram deletes that folder, so the emptiness check below sees just what veltrane left
  // behind.
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  for (const char* name : {"password_data_V2010_with-password.accdb", "encryption_data_office-agile-4.2.accdb"}) {
    const fs::path file = dir / name;
    fs::copy_file(fs::path(VT_FIXTURES) / "access-peer" / name, file);
    const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string();
    auto read = RunProgram("veltrane", {"sql", "--connection", cs + ";Jet OLEDB:Database Password=password",
                                        "select [ID], [Data] from [Table1] order by [ID]"});
    EXPECT_EQ(read.exitCode, 0) << name << read.err;
    EXPECT_EQ(read.out, "ID\tData\n1\tOne\n2\tTwo\n3\tThree\n") << name;
    // Two refusals: no password at all, and one that differs from the right one in the case of its
    // first letter, which shows that case counts.
    for (const std::string& wrong : {cs, cs + ";Jet OLEDB:Database Password=Password"}) {
      auto refused = RunProgram("veltrane", {"sql", "--connection", wrong, "select count(*) from [Table1]"});
      EXPECT_EQ(refused.exitCode, 1) << wrong;
      EXPECT_NE(refused.err.find("密码无效,不能打开Access数据库文件“" + file.string() + "”"), std::string::npos)
          << refused.err;
    }
    // Checked after the good read and both refused ones, so a leftover from any of the three fails
    // it.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << name;
  }
  if (oldTmp.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", oldTmp.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
