// veltrane on the real Access fixture files: counts, field kinds, and writes refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"

namespace fs = std::filesystem;
using vt::testing::RunProgram;

namespace {

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RealAccessCli, SqlCountsKindsAndRefusesWrites) {
  const fs::path dir = fs::path(VT_TEST_TMP) / ("real-access-cli-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "nwind.mdb";
  fs::copy_file(fs::path(VT_FIXTURES) / "access" / "nwind.mdb", file);
  const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string();
  const std::string before = Contents(file);

  auto count = RunProgram("veltrane", {"sql", "--connection", cs, "select count(*) from [Orders]"});
  EXPECT_EQ(count.exitCode, 0) << count.err;
  EXPECT_EQ(count.out.substr(count.out.find('\n') + 1), "830\n");

  auto kinds = RunProgram("veltrane", {"sql", "--connection", cs, "--kinds",
                                       "select [OrderID], [Freight], [OrderDate], [ShipName] from [Orders] "
                                       "where [OrderID] = 10248"});
  EXPECT_EQ(kinds.exitCode, 0) << kinds.err;
  EXPECT_EQ(kinds.out,
            "OrderID\tFreight\tOrderDate\tShipName\n"
            "TAutoIncField\tTBCDField\tTDateTimeField\tTWideStringField\n"
            "10248\t32.38\t1994-08-04 00:00:00\tVins et alcools Chevalier\n");

  auto write = RunProgram("veltrane", {"sql", "--connection", cs, "delete from [Orders]"});
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_NE(write.err.find("此Access文件在本平台上为只读,不能修改"), std::string::npos) << write.err;
  EXPECT_EQ(Contents(file), before);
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
    EXPECT_EQ(r.out, c.out) << c.file;
  }
}

}  // namespace
