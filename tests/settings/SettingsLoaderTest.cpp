// Loading every setting from a fresh or prepared INI file and a small database, on both embedded engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <regex>

#include "ComponentDb.h"
#include "platform/Timer.h"
#include "schema/Columns.h"
#include "schema/SupportObjects.h"
#include "settings/SettingsLoader.h"
#include "text/Encoding.h"

using vt::settings::GetDefineIniValues;
using vt::settings::vt_Sys_GetDefineParam;

namespace {

using Table = std::vector<std::vector<std::string>>;

class SettingsLoader : public vt_test::ComponentDbTest {
 protected:
  // Builds 系统参数 with the engine's own type names. Without the pay month columns the loader has to
  // add them itself, which the first test checks.
  void CreateSystemParameters(bool withPayMonth) {
    std::string sql = "CREATE TABLE [系统参数] ([所属单位] " + TextType() + ", [显示登录名] " + BoolType();
    if (withPayMonth)
      for (const char* c : {"工资月份_跨月数", "工资月份_起始日", "工资月份_结算日"})
        sql += std::string(", [") + c + "] " + IntType();
    connection_->Execute(sql + ")");
  }
  void CreateMessagingTables() {
    CreateMailParameters();
    CreateSmsParameters(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Dialects, SettingsLoader, ::testing::Values("access", "sqlserver"));

// Loads twice: first with nothing prepared in the INI, to see the defaults and what is written
// back, then with a new component on the same file and database, to see that a load leaves both
// unchanged.
TEST_P(SettingsLoader, AFreshIniAndASmallDatabase) {
  CreateSystemParameters(false);
  // The value is false because a table without a row gives true; only a row that was really read
  // can turn ShowLoginName off.
  connection_->Execute("INSERT INTO [系统参数] ([显示登录名]) VALUES (" + v_->SysFalseLiteral() + ")");
  CreateMessagingTables();
  app_.SetInputMethods({"Pinyin"});
  vt_Sys_GetDefineParam(*v_);

  // Besides the settings, vt_Sys_GetDefineParam hands the connection to VT, sets its dialect code
  // and sets the command timeout to 100.
  EXPECT_EQ(v_->VT().Sys_ADOConnection, connection_.get());
  EXPECT_EQ(v_->VT().DialectCode, Access() ? "A" : "S");
  EXPECT_EQ(connection_->CommandTimeout(), 100);

  // State: the INI part.
  EXPECT_EQ(v_->DefaultImeName, "");
  EXPECT_EQ(v_->UnitNumber, "");
  EXPECT_EQ(v_->MachineNumber, "");
  EXPECT_EQ(v_->LocalNumber, "");
  // A missing key gives 100, whereas the text NULL gives 500, as a case further down shows.
  EXPECT_EQ(v_->DbBarSleepNum, 100);
  EXPECT_FALSE(v_->BackupByCmd);
  EXPECT_FALSE(v_->RestoreByCmd);
  // With no tag in the file a new one is made: an underscore, then a GUID in braces with
  // upper-case hex digits.
  EXPECT_TRUE(
      std::regex_match(v_->MachineTag, std::regex("_\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}")))
      << v_->MachineTag;
  EXPECT_EQ(v_->DefaultExcelFormat, "");
  EXPECT_FALSE(v_->AutoArrangeDictionary);
  EXPECT_FALSE(v_->ShowBothDialectFormulas);
  EXPECT_FALSE(v_->ShowGraphicMenu || v_->ShowToolBar || v_->ShowStatusBar || v_->ShowDiagramWindow);
  EXPECT_FALSE(v_->StartMaximized || v_->HideRemindersAtStart);
  EXPECT_EQ(v_->SearchBarPosition, -1);
  EXPECT_EQ(v_->AceVersion, "12");
  EXPECT_TRUE(v_->LinkModeNotInfoWindow);
  EXPECT_EQ(v_->FilterTreeWidth, 200);
  EXPECT_FALSE(v_->FilterTreeVisible);
  EXPECT_FALSE(v_->HideToolCaptions);
  // The 930 here is also the result for a stored height of 5000, while 600 is kept, so it serves
  // as default and as upper limit.
  EXPECT_EQ(v_->DataInfoWinHeight, 1080 - 150);
  EXPECT_EQ(v_->DataListRowHeight, 4);
  EXPECT_EQ(v_->RememberTime, 50);
  EXPECT_FALSE(v_->AutoSearch);
  EXPECT_EQ(v_->DataOutMode, 1);
  EXPECT_FALSE(v_->AutoEmailOnRealTime);
  EXPECT_FALSE(v_->AutoSmsOnRealTime);
  EXPECT_EQ(v_->RealTimeInterval, 100000);
  EXPECT_EQ(v_->LastEmailDate, "");
  EXPECT_EQ(v_->LastNoteDate, "");
  EXPECT_EQ(v_->LastLoginUserName, "");
  EXPECT_EQ(v_->StatisticsMenuItemShowMode, 1);
  EXPECT_TRUE(v_->BackgroundDrawSizeType);
  // The number in the file is not the number in the field: 0 gives 1, 1 gives 0, and 7 gives 2.
  // The file checked below therefore holds 0 for this 1.
  EXPECT_EQ(v_->BackgroundDrawMode, 1);
  EXPECT_EQ(v_->LastLoginDate, "");
  EXPECT_EQ(v_->PrintTemplatePath,
            std::filesystem::path(app_.ExecutablePath()).parent_path().string() + "/PrintTemplate/");
  EXPECT_TRUE(v_->WinAutoMax);
  EXPECT_EQ(v_->WinWidth, 1000);
  EXPECT_EQ(v_->T_Win_BackColor, 1231250);

  // State: the tables.
  EXPECT_FALSE(v_->ShowLoginName);
  // The table was made without these columns. The loader adds them and stores 0, 1 and 10 in the
  // existing row, which the query confirms.
  EXPECT_EQ(v_->PayMonthOverMonths, 0);
  EXPECT_EQ(v_->PayMonthBeginDay, 1);
  EXPECT_EQ(v_->PayMonthClearDay, 10);
  EXPECT_EQ(Rows("select [工资月份_跨月数], [工资月份_起始日], [工资月份_结算日] from [系统参数]"),
            (Table{{"0", "1", "10"}}));
  EXPECT_EQ(v_->Mail_SmtpPort, 25);
  EXPECT_EQ(v_->Mail_CharSet, "gb2312");
  EXPECT_EQ(v_->Mail_SendMode, 1);
  EXPECT_EQ(v_->Mail_SendTimes, 1000);
  EXPECT_EQ(v_->Sms_ProxyMode, "不使用代理");
  EXPECT_EQ(v_->Sms_ProxyPort, "1080");
  EXPECT_TRUE(vt::schema::SysColumnExists(*v_, "短信参数", "系统提醒_最后发件日期"));
  EXPECT_EQ(Rows("select count(*) from [邮件参数]")[0][0], "1");
  EXPECT_EQ(Rows("select count(*) from [短信参数]")[0][0], "1");

  // The INI file as written: defaults in place, clamps applied.
  const std::array<const char*, 3> written[] = {
      {"PARAM", "DbBarSleepNum", "100"},
      {"DATALISTWIN", "ROWHEIGHT", "4"},
      {"VELTRANE", "REMEM_TIME", "50"},
      {"WARING", "IsAutoEmailOnRealTime", "0"},
      {"WARING", "IsAutoNoteOnRealTime", "0"},
      {"WARING", "RealTimeInterval", "100000"},
      {"StatisticsParam", "StatisticsMenuItemShowMode", "1"},
      {"BackGround", "DrawSizeType", "1"},
      {"BackGround", "DrawMode", "0"},
      {"WIN", "ISAUTOMAX", "1"},
      {"WIN", "WIDTH", "1000"},
      {"SHOWPARAM", "L_Win_Grid_SumBackColor", "14145495"},
      {"EMAIL", "CharSet", "gb2312"},
      {"PARAM", "单位编号", "<missing>"},
      {"WIN", "FILTERTREEE_WIDTH", "<missing>"},
      {"DATAINFOWIN", "WINHEIGHT", "<missing>"},
      {"PAYMONTH", "OverMonthNum", "<missing>"},
  };
  // Some keys get their default written into the file, others are only read. FILTERTREEE_WIDTH
  // stays missing although the field holds 200.
  for (const auto& w : written) EXPECT_EQ(Ini(w[0], w[1]), w[2]) << w[1];
  EXPECT_EQ(Ini("PARAM", "机子标识"), v_->MachineTag);

  // A second load, by a new component, changes nothing: the tag is kept, no column is added again.
  const std::string iniBefore = IniText();
  // The tag is generated, so the second component can have the same one only by reading it from
  // the file.
  const std::string tag = v_->MachineTag;
  // A new component starts without a database class, connection or INI path, so all three must be
  // set before it can load.
  v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
  v_->SetSys_DatabaseClass(GetParam());
  v_->SetSys_AdoConnection(connection_.get());
  v_->SetIni_IniFilePath(iniPath_);
  Trace();
  vt_Sys_GetDefineParam(*v_);
  EXPECT_EQ(v_->MachineTag, tag);
  EXPECT_EQ(IniText(), iniBefore);
  // The statements are put in upper case first, since SQL may be spelled in mixed case. Only reads
  // may remain: the columns, rows and values must already be there from the first load.
  for (const auto& sql : sent_) {
    const std::string upper = vt::text::AsciiUpper(sql);
    for (const char* change : {"ALTER", "INSERT", "UPDATE"})
      EXPECT_EQ(upper.find(change), std::string::npos) << sql;
  }
  EXPECT_EQ(v_->PayMonthClearDay, 10);
  EXPECT_EQ(Rows("select count(*) from [邮件参数]")[0][0], "1");
}

// Runs each small INI text through a fresh component with no connection, then checks the fields
// and, where listed, the text left in the file.
TEST_P(SettingsLoader, EachKeyFollowsItsRule) {
  struct Case {
    const char* ini;
    // Receives the component after loading; the captureless lambdas below see nothing else of the
    // test.
    std::function<void(vt::framework::TVeltrane&)> check;
    // May be empty when the file is of no interest. A corrected value is not always written back,
    // so field and file are checked apart.
    std::vector<std::array<const char*, 3>> written;  // section, key, text afterwards
  };
  using V = vt::framework::TVeltrane;
  const Case cases[] = {
      {"[PARAM]\nDbBarSleepNum=NULL\n",
       [](V& v) { EXPECT_EQ(v.DbBarSleepNum, 500); },
       {{"PARAM", "DbBarSleepNum", "500"}}},
      {"[PARAM]\nDbBarSleepNum=50\n",
       [](V& v) { EXPECT_EQ(v.DbBarSleepNum, 100); },
       {{"PARAM", "DbBarSleepNum", "100"}}},
      {"[PARAM]\nDbBarSleepNum=300\n",
       [](V& v) { EXPECT_EQ(v.DbBarSleepNum, 300); },
       {{"PARAM", "DbBarSleepNum", "300"}}},
      {"[PARAM]\n单位编号=U01\n操作机编号=M7\n本地编号=L3\n",
       [](V& v) {
         EXPECT_EQ(v.UnitNumber, "U01");
         // The machine number is the unit number followed by the machine's own: U01 and M7 give
         // U01M7. The local number gets no prefix.
         EXPECT_EQ(v.MachineNumber, "U01M7");
         EXPECT_EQ(v.LocalNumber, "L3");
       },
       {}},
      {"[PARAM]\n单位编号=NULL\n操作机编号=NULL\n本地编号=NULL\n",
       [](V& v) {
         // NULL leaves the preset unit number alone. The machine number is then "kept" plus
         // nothing, which is why it reads "kept" although only UnitNumber was preset.
         EXPECT_EQ(v.UnitNumber, "kept");
         EXPECT_EQ(v.MachineNumber, "kept");
         EXPECT_EQ(v.LocalNumber, "");
       },
       {}},
      {"[PARAM]\n默认输入法=pinyin\n", [](V& v) { EXPECT_EQ(v.DefaultImeName, "pinyin"); }, {}},
      {"[PARAM]\n默认输入法=Wubi\n", [](V& v) { EXPECT_EQ(v.DefaultImeName, ""); }, {}},
      {"[PARAM]\nBACKUPBYCMD=NULL\nRESTOREBYCOM=1\n",
       [](V& v) {
         EXPECT_FALSE(v.BackupByCmd);
         // The key is spelled RESTOREBYCOM, unlike BACKUPBYCMD and unlike the field.
         EXPECT_TRUE(v.RestoreByCmd);
       },
       {}},
      {"[PARAM]\n机子标识=_keep-me\n",
       [](V& v) { EXPECT_EQ(v.MachineTag, "_keep-me"); },
       {{"PARAM", "机子标识", "_keep-me"}}},
      {"[PARAM]\n机子标识=NoUnderscore\n", [](V& v) { EXPECT_EQ(v.MachineTag.substr(0, 2), "_{"); }, {}},
      {"[PARAM]\n默认EXCEL格式=NULL\n", [](V& v) { EXPECT_EQ(v.DefaultExcelFormat, "xls"); }, {}},
      {"[PARAM]\n默认EXCEL格式=xlsx\nACE=16\nLINKMODE=信息窗口\n默认全文搜索栏显示位置=2\n默认显示工具栏=1\n",
       [](V& v) {
         EXPECT_EQ(v.DefaultExcelFormat, "xlsx");
         EXPECT_EQ(v.AceVersion, "16");
         EXPECT_FALSE(v.LinkModeNotInfoWindow);
         EXPECT_EQ(v.SearchBarPosition, 2);
         EXPECT_TRUE(v.ShowToolBar);
       },
       {}},
      {"[PAYMONTH]\nOverMonthNum=2\nBeginDay=abc\nClearDay=25\n",
       [](V& v) {
         EXPECT_EQ(v.PayMonthOverMonths, 2);
         // Text that is not a number gives -1 and not the default of 1.
         EXPECT_EQ(v.PayMonthBeginDay, -1);
         EXPECT_EQ(v.PayMonthClearDay, 25);
       },
       {}},
      {"[WIN]\nFILTERTREEE_WIDTH=0\nFILTERTREEE_VISIBLE=1\n[DATAINFOWIN]\nWINHEIGHT=5000\n[DATALISTWIN]"
       "\nROWHEIGHT=20\n"
       "[VELTRANE]\nREMEM_TIME=49\n",
       [](V& v) {
         // A width of 0 is replaced by 200 in the field only; the file keeps its 0. A REMEM_TIME
         // of 49 is raised to 50 in both places.
         EXPECT_EQ(v.FilterTreeWidth, 200);
         EXPECT_TRUE(v.FilterTreeVisible);
         EXPECT_EQ(v.DataInfoWinHeight, 930);
         EXPECT_EQ(v.DataListRowHeight, 20);
         EXPECT_EQ(v.RememberTime, 50);
       },
       {{"WIN", "FILTERTREEE_WIDTH", "0"}, {"VELTRANE", "REMEM_TIME", "50"}}},
      {"[DATAINFOWIN]\nWINHEIGHT=600\n[EXPORT]\nDataOutMode=5\n[BackGround]\nDrawSizeType=0\nDrawMode=1\n",
       [](V& v) {
         EXPECT_EQ(v.DataInfoWinHeight, 600);
         // An unknown mode of 5 is read as 1, and the file keeps the 5.
         EXPECT_EQ(v.DataOutMode, 1);
         EXPECT_FALSE(v.BackgroundDrawSizeType);
         EXPECT_EQ(v.BackgroundDrawMode, 0);
       },
       {{"EXPORT", "DataOutMode", "5"}}},
      {"[BackGround]\nDrawMode=7\n[WARING]\nIsAutoEmailOnRealTime=1\nRealTimeInterval=6000\nLastEmailDate="
       "2026-12-15\n"
       "[LOGIN]\nLASTLOGINUSERNAME=张三\n[VELTRANE]\nLASTLOGINDATE=2026-12-14\n",
       [](V& v) {
         // Any number other than 0 or 1 could not be told from this case alone; 7 gives 2.
         EXPECT_EQ(v.BackgroundDrawMode, 2);
         EXPECT_TRUE(v.AutoEmailOnRealTime);
         EXPECT_EQ(v.RealTimeInterval, 6000);
         EXPECT_EQ(v.LastEmailDate, "2026-12-15");
         EXPECT_EQ(v.LastLoginUserName, "张三");
         EXPECT_EQ(v.LastLoginDate, "2026-12-14");
       },
       {{"WARING", "RealTimeInterval", "6000"}}},
  };
  // The installed names decide what 默认输入法 may be. The text pinyin matches Pinyin despite its
  // letter case and is kept as spelled in the file, while Wubi is not in the list and gives an
  // empty name.
  app_.SetInputMethods({"Pinyin", "Anthy"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    // A new component for each case keeps values of the previous one from hiding a key that was
    // not read.
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetIni_IniFilePath(iniPath_);
    // Set before the load, because the NULL case has to show that an earlier value survives.
    v_->UnitNumber = "kept";
    GetDefineIniValues(*v_);  // no connection: the INI part still loads
    c.check(*v_);
    for (const auto& w : c.written) EXPECT_EQ(Ini(w[0], w[1]), w[2]) << w[1];
  }
  // The reminder timer keeps the interval it was created with.
  EXPECT_EQ(v_->ReminderTimer().Interval(), 100000);
}

// The row holds 1, 5 and null, the file 3, 4 and 6. The table wins where it has a value, and the
// null becomes the default 10, not the 6 of the file.
TEST_P(SettingsLoader, SystemParametersFillNullsAndReplaceThePayMonthKeys) {
  CreateSystemParameters(true);
  connection_->Execute(
      "INSERT INTO [系统参数] ([显示登录名], [工资月份_跨月数], [工资月份_起始日]) VALUES (" +
      v_->SysTrueLiteral() + ", 1, 5)");
  WriteIni("[PAYMONTH]\nOverMonthNum=3\nBeginDay=4\nClearDay=6\n");
  GetDefineIniValues(*v_);
  EXPECT_TRUE(v_->ShowLoginName);
  EXPECT_EQ(v_->PayMonthOverMonths, 1);
  EXPECT_EQ(v_->PayMonthBeginDay, 5);
  EXPECT_EQ(v_->PayMonthClearDay, 10);
  // The 10 is also stored in the row, so the null is gone after one load.
  EXPECT_EQ(Rows("select [工资月份_跨月数], [工资月份_起始日], [工资月份_结算日] from [系统参数]"),
            (Table{{"1", "5", "10"}}));
  // A second load keeps what the table gave: the keys count only before the first.
  connection_->Execute("DELETE FROM [系统参数]");
  // The table is empty now and the file still says 4, so reading the key again would change the 5.
  GetDefineIniValues(*v_);
  EXPECT_EQ(v_->PayMonthBeginDay, 5);
}

// Without a row there is nothing to replace the INI values, and ShowLoginName falls back to true.
TEST_P(SettingsLoader, AnEmptySystemTableShowsTheLoginNameAndKeepsTheIniValues) {
  CreateSystemParameters(false);
  WriteIni("[PAYMONTH]\nOverMonthNum=3\nBeginDay=4\nClearDay=6\n");
  GetDefineIniValues(*v_);
  EXPECT_TRUE(v_->ShowLoginName);
  EXPECT_EQ(v_->PayMonthOverMonths, 3);
  EXPECT_EQ(v_->PayMonthBeginDay, 4);
  EXPECT_EQ(v_->PayMonthClearDay, 6);
  // The two columns are those the table was created with; the pay month columns are added only
  // when a row exists.
  EXPECT_TRUE(connection_->ColumnNames("系统参数").size() == 2u);  // nothing added without a row
}

TEST_P(SettingsLoader, MultiUnitModeReadsTheUnitsRow) {
  CreateSystemParameters(true);
  // Holds both quote characters, so the unit name must be escaped correctly in either dialect for
  // its row to be found.
  const std::string unit = "分'公\"司";
  connection_->Execute(
      "INSERT INTO [系统参数] ([所属单位], [显示登录名], [工资月份_跨月数], [工资月份_起始日], "
      "[工资月份_结算日]) VALUES (" +
      Q("总部") + ", " + v_->SysTrueLiteral() + ", 0, 1, 10)");
  connection_->Execute(
      "INSERT INTO [系统参数] ([所属单位], [显示登录名], [工资月份_跨月数], [工资月份_起始日], "
      "[工资月份_结算日]) VALUES (" +
      Q(unit) + ", " + v_->SysFalseLiteral() + ", 2, 3, 20)");
  // Mode and unit must both be set before the load, as they choose the row. The 总部 row comes first
  // and differs in every value, so taking the first row would fail all the checks.
  v_->MultiUnitMode = true;
  v_->CurrentUnit = unit;
  GetDefineIniValues(*v_);
  EXPECT_FALSE(v_->ShowLoginName);
  EXPECT_EQ(v_->PayMonthOverMonths, 2);
  EXPECT_EQ(v_->PayMonthClearDay, 20);
}

TEST_P(SettingsLoader, WithoutAnIniFileTheLoaderStopsAtTheFirstKey) {
  v_->SetIni_IniFilePath("");
  // A value that no rule produces, so any assignment before the error would be noticed.
  v_->DbBarSleepNum = 777;
  try {
    vt_Sys_GetDefineParam(*v_);
    // Reached only if no exception came; the macro then ends the test.
    FAIL() << "no INI error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), vt::framework::kIniMissing);
  }
  EXPECT_EQ(v_->DbBarSleepNum, 777);
  // The timeout is set before the first key is read, so it holds even though the load broke off.
  EXPECT_EQ(connection_->CommandTimeout(), 100);
}

TEST_P(SettingsLoader, BackupProceduresAreInstalledOnlyWhenAskedOnSqlServer) {
  v_->DatabaseName = "work";
  // The procedures are looked up in master and not in the work database, hence a connection of its
  // own.
  vt::db::Connection master(settings_);
  master.SetConnectionString(
      "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=master;Data Source=(local)");
  WriteIni("[PARAM]\nBACKUPBYCMD=0\nRESTOREBYCOM=0\n");
  Trace();
  GetDefineIniValues(*v_);
  if (!Access()) {
    EXPECT_FALSE(vt::schema::SqlServerObjectExists(master, "VT_BACKUP_CMD"));
  }
  // With both keys at 0 the loader must not even look for the procedures, on either engine.
  for (const auto& sql : sent_) EXPECT_EQ(sql.find("sysobjects"), std::string::npos) << sql;

  // Only the restore key is set, yet both procedures are expected on SQL Server, so either key has
  // to bring in the pair.
  WriteIni("[PARAM]\nRESTOREBYCOM=1\n");
  GetDefineIniValues(*v_);
  EXPECT_TRUE(v_->RestoreByCmd);
  if (Access()) {
    // On Access the key is read into the field, but no lookup of server objects may follow.
    for (const auto& sql : sent_) EXPECT_EQ(sql.find("sysobjects"), std::string::npos) << sql;
  } else {
    EXPECT_TRUE(vt::schema::SqlServerObjectExists(master, "VT_BACKUP_CMD"));
    EXPECT_TRUE(vt::schema::SqlServerObjectExists(master, "VT_RESTORE_CMD"));
  }
}

TEST_P(SettingsLoader, MissingTablesAreSwallowed) {
  // Neither 系统参数 nor the messaging tables exist.
  v_->Mail_SmtpHost = "kept";
  // A missing table must not stop the load. ShowLoginName becomes true as with an empty table, the
  // preset mail host is left alone, and the INI values are there.
  EXPECT_NO_THROW(GetDefineIniValues(*v_));
  EXPECT_TRUE(v_->ShowLoginName);
  EXPECT_EQ(v_->Mail_SmtpHost, "kept");
  EXPECT_EQ(v_->WinWidth, 1000);
}

}  // namespace
