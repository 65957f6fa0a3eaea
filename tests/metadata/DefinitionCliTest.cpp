// veltrane definition and veltrane list-query on description tables of both engines.
#include <gtest/gtest.h>

#include <fstream>

#include "../apps/RunProgram.h"
#include "DefinitionFixture.h"

namespace vt_test {
namespace {

using vt::testing::RunProgram;

class DefinitionCli : public DefinitionTest {
 protected:
  vt::testing::ProgramResult Run(const std::vector<std::string>& words) {
    const std::string engines = (dir_ / "Engines.ini").string();
    std::ofstream(engines) << "[SQLOLEDB.1]\nEngine=embedded\nRoot=" << settings_->sqlServerRoot << "\n";
    std::vector<std::string> args{"--engines", engines, "--now", "2024-03-05 10:00:00"};
    args.insert(args.end(), words.begin(), words.end());
    return RunProgram("veltrane", args);
  }
  void Fill() {
    CreateDescriptionTables();
    Insert("数据表信息", {{"编号", "001"},
                          {"名称", "客户"},
                          {"对应表", "KH"},
                          {"列表锁定列数", 0},
                          {"是否分页显示", true},
                          {"每页显示记录数", 100},
                          {"信息窗口项目宽度", 140.0}});
    Insert("数据表项目", Item("客户", "名称", "MC", "字符型", 2, {{"排序", "降序"}, {"行位", 1}}));
    Insert("数据表项目",
           Item("客户", "编号", "BH", "字符型", 1,
                {{"编号前辍", "<单位>YYYYMMDD<管理员姓名>"}, {"计算公式", "a\tb\nc\\"}, {"行位", 2}}));
  }
};

TEST_P(DefinitionCli, PrintsTheDefinitionOneTextPerLine) {
  Fill();
  auto r = Run({"definition", "--connection", ConnectionText(), "--operator", "张三", "--unit", "总店",
                "--layout", "客户"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "PHYSICAL\tKH");
  EXPECT_EQ(lines[1].rfind("TABLE\t[B_TABLENO]001[E_TABLENO],[B_TABLENAME]客户[E_TABLENAME],", 0), 0u);
  EXPECT_EQ(lines[2].rfind("ITEM\t[B_ITEMNO]编号号[E_ITEMNO]", 0), 0u);
  EXPECT_NE(lines[2].find("[B_NOFRONT]总店20240305张三[E_NOFRONT]"), std::string::npos);
  EXPECT_NE(lines[2].find("[B_FORMULA]a\\tb\\nc\\\\[E_FORMULA]"), std::string::npos);
  EXPECT_EQ(lines[3].rfind("ITEM\t[B_ITEMNO]名称号[E_ITEMNO]", 0), 0u);
  EXPECT_EQ(lines[4].rfind("LAYOUT\t[B_ITEMNO]名称号[E_ITEMNO]", 0), 0u);
  EXPECT_EQ(lines[5].rfind("LAYOUT\t[B_ITEMNO]编号号[E_ITEMNO]", 0), 0u);
  EXPECT_EQ(lines[5].find("CANLEADIN"), std::string::npos);
}

TEST_P(DefinitionCli, NumberingPrefixesExpandTheNumbersOfTheIniFile) {
  Fill();
  Insert("数据表项目", Item("客户", "单号", "DH", "字符型", 3,
                            {{"编号前辍", "<单位编号>-<操作机编号>-<本地编号>"}, {"行位", 3}}));
  const std::string ini = (dir_ / "suite.ini").string();
  std::ofstream(ini) << "[PARAM]\n单位编号=U7\n操作机编号=03\n本地编号=01\n[STRUCTURE]\nCHANGEDATE=2099-01-01\n";
  auto r = Run({"definition", "--connection", ConnectionText(), "--ini", ini, "客户"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("[B_NOFRONT]U7-U703-01[E_NOFRONT]"), std::string::npos) << r.out;
  auto missing = Run({"definition", "--connection", ConnectionText(), "--ini", (dir_ / "none.ini").string(), "客户"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("INI文件不存在"), std::string::npos) << missing.err;
}

TEST_P(DefinitionCli, TheUpgradeBeforeLoadingTellsWhatItSetAside) {
  Fill();
  // The upgrade's earlier steps copy from this column.
  connection_->Execute(std::string("ALTER TABLE [数据表项目] ADD [多表联合计算公式] ") + (Access() ? "Memo" : "ntext"));
  connection_->Execute("CREATE TABLE [数据表子表] ([ID] Integer, [子表名称] Varchar(50))");
  connection_->Execute("INSERT INTO [数据表子表] ([ID], [子表名称]) VALUES (1, '旧子表')");
  const std::string ini = (dir_ / "due.ini").string();
  std::ofstream(ini) << "[PARAM]\n";  // no change date yet: the upgrade is due
  auto r = Run({"definition", "--connection", ConnectionText(), "--ini", ini, "客户"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("旧格式的 [数据表子表] 已改名为 [数据表子表_旧_20240305100000] 保存(1 行)"), std::string::npos)
      << r.err;
  EXPECT_EQ(Rows("SELECT [子表名称] FROM [数据表子表_旧_20240305100000]"), (std::vector<std::vector<std::string>>{{"旧子表"}}));
}

TEST_P(DefinitionCli, PrintsTheListQueryItsSelectListAndOrder) {
  Fill();
  auto r = Run({"list-query", "--connection", ConnectionText(), "--where", "[名称]<>'x'", "--string-null",
                "无", "--exclude", "编号", "客户"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string column =
      Access() ? "IIF(ISNULL([KH].[MC]),\"无\",[KH].[MC]) As [名称]" : "ISNULL([KH].[MC],'无') As [名称]";
  EXPECT_EQ(r.out, "select [ID]," + column + " from [KH] where [MC]<>'x' Order By [MC] DESC\n[ID]," + column +
                       "\n[MC] DESC,[ID]\n");
}

TEST_P(DefinitionCli, AnOutdatedStructureExitsThreeAndStartsNothing) {
  CreateDescriptionTables({"是否显示于信息窗口中"});
  Insert("数据表项目", Item("客户", "名称", "MC", "字符型", 1));
  for (const char* command : {"definition", "list-query"}) {
    auto r = Run({command, "--connection", ConnectionText(), "客户"});
    EXPECT_EQ(r.exitCode, 3) << command;
    EXPECT_EQ(r.out, "");
    const auto starting = r.err.find("系统正在进行结构调整，请稍等……");
    const auto done = r.err.find("系统结构调整完成，请重新登录系统!!");
    ASSERT_NE(starting, std::string::npos) << r.err;
    ASSERT_NE(done, std::string::npos) << r.err;
    EXPECT_LT(starting, done);
    EXPECT_NE(r.err.find("读取数据表定义失败: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("是否显示于信息窗口中"), std::string::npos) << r.err;
  }
}

TEST_P(DefinitionCli, HelpAndUsageErrors) {
  for (const char* command : {"definition", "list-query"}) {
    auto help = Run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find(std::string("veltrane ") + command), std::string::npos);
    EXPECT_EQ(Run({command, "--connection", ConnectionText()}).exitCode, 1);  // no table
    auto noConnection = Run({command, "客户"});
    EXPECT_EQ(noConnection.exitCode, 1);
    EXPECT_NE(noConnection.err.find("--connection"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DefinitionCli, ::testing::Values("access", "sqlserver"));

}  // namespace
}  // namespace vt_test
