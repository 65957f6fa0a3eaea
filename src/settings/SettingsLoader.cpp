/*
 * Fills one TVeltrane with its settings in layers: INI keys first, then the row of "系统参数", then
 * the mail and SMS parameters. GetDefineIniValues fixes that order, and the Load functions pass
 * nothing to each other except through the component they write into. The INI reads are untrapped,
 * so an exception there ends the load, while a trapped step reports to onSkipped and lets it go
 * on. The pay-month values come from two layers, and the table overwrites what the INI gave.
 */
#include "settings/SettingsLoader.h"

#include <filesystem>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "framework/StationNumbers.h"
#include "framework/Veltrane.h"
#include "messaging/ParameterTables.h"
#include "platform/Application.h"
#include "schema/Columns.h"
#include "schema/SupportObjects.h"
#include "text/Encoding.h"

namespace vt::settings {
namespace {

using framework::TVeltrane;

// The text test: a key whose text is the four letters NULL asks for the default (nullopt).
std::optional<std::string> TextUnlessNull(TVeltrane& v, const char* section, const char* key) {
  std::string s = v.IniReadString(section, key);
  // The match is exact: "null" or an empty text comes back as a value, not as nullopt.
  if (s == "NULL") return std::nullopt;
  return s;
}

// An integer key raised to a floor, the floor written back.
int AtLeast(TVeltrane& v, const char* section, const char* key, int value, int floor) {
  // With a floor of 100, a value of 30 comes back as 100 and the INI then holds 100 too; 100
  // itself passes without a write.
  if (value >= floor) return value;
  v.IniWriteInteger(section, key, floor);
  return floor;
}

void LoadParamKeys(TVeltrane& v) {
  v.DefaultImeName = v.IniReadString("PARAM", "默认输入法");
  bool installed = false;
  // A name missing from the input method list is cleared, so DefaultImeName ends up empty or equal
  // to a listed name, ASCII case aside.
  for (const std::string& name : v.InputMethodList())
    if (text::EqualsNoCase(name, v.DefaultImeName)) installed = true;
  if (!installed) v.DefaultImeName.clear();

  framework::LoadStationNumbers(v);

  // Only presence is tested: an empty text still counts as present and goes to the integer read,
  // while NULL is replaced by 500 in the INI as well.
  if (TextUnlessNull(v, "PARAM", "DbBarSleepNum")) {
    v.DbBarSleepNum = v.IniReadInteger("PARAM", "DbBarSleepNum");
  } else {
    v.DbBarSleepNum = 500;
    v.IniWriteInteger("PARAM", "DbBarSleepNum", 500);
  }
  v.DbBarSleepNum = AtLeast(v, "PARAM", "DbBarSleepNum", v.DbBarSleepNum, 100);

  // NULL turns the flag off without the boolean read, because && stops at the nullopt.
  v.BackupByCmd = TextUnlessNull(v, "PARAM", "BACKUPBYCMD") && v.IniReadBool("PARAM", "BACKUPBYCMD");
  v.RestoreByCmd = TextUnlessNull(v, "PARAM", "RESTOREBYCOM") && v.IniReadBool("PARAM", "RESTOREBYCOM");
}

// The pay-month keys count only while the state has its construction value: once "系统参数" gave them,
// a later load keeps those. A value that is not a number reads -1, as every integer key does.
void LoadPayMonthKeys(TVeltrane& v) {
  auto load = [&](int& state, int untouched, const char* key) {
    if (state != untouched) return;
    state = v.IniReadString("PAYMONTH", key).empty() ? -1 : v.IniReadInteger("PAYMONTH", key);
  };
  // OverMonthNum starts at -100, so the -1 stored for an empty key already blocks the next INI
  // read. The two days start at -1, so an empty key leaves them open to be read again on a later
  // load.
  load(v.PayMonthOverMonths, -100, "OverMonthNum");
  load(v.PayMonthBeginDay, -1, "BeginDay");
  load(v.PayMonthClearDay, -1, "ClearDay");
}

// The machine's own tag, prefix + "_" + GUID, created once and kept in the INI file.
void LoadMachineTag(TVeltrane& v) {
  std::string tag = TextUnlessNull(v, "PARAM", "机子标识").value_or("");
  // A tag that lacks the current prefix and underscore is dropped like a NULL one, so a changed
  // MachineTagPrefix yields a new tag at the next load.
  if (tag.find(v.MachineTagPrefix + "_") == std::string::npos) tag.clear();
  if (tag.empty()) {
    tag = v.MachineTagPrefix + "_" + TVeltrane::NewGuidText();
    v.IniWriteString("PARAM", "机子标识", tag);
  }
  // Set last, so a failed INI write leaves MachineTag as it was.
  v.MachineTag = tag;
}

void LoadDisplayKeys(TVeltrane& v) {
  v.DefaultExcelFormat = TextUnlessNull(v, "PARAM", "默认EXCEL格式").value_or("xls");
  v.AutoArrangeDictionary = v.IniReadBool("PARAM", "自动整理字典");
  v.ShowBothDialectFormulas = v.IniReadBool("PARAM", "同时显示ACCESS与SQLSERVER公式");
  v.ShowGraphicMenu = v.IniReadBool("PARAM", "默认显示图形菜单");
  v.ShowToolBar = v.IniReadBool("PARAM", "默认显示工具栏");
  v.ShowStatusBar = v.IniReadBool("PARAM", "默认显示状态栏");
  v.ShowDiagramWindow = v.IniReadBool("PARAM", "默认显示图示窗口");
  v.StartMaximized = v.IniReadBool("PARAM", "默认启动窗口时最大化");
  v.HideRemindersAtStart = v.IniReadBool("PARAM", "默认启动不显示系统提醒");
  v.SearchBarPosition = v.IniReadInteger("PARAM", "默认全文搜索栏显示位置");
  v.AceVersion = v.IniReadString("PARAM", "ACE");
  if (v.AceVersion.empty()) v.AceVersion = "12";
  // Any text other than this one gives true, an empty text included.
  v.LinkModeNotInfoWindow = v.IniReadString("PARAM", "LINKMODE") != "信息窗口";

  v.FilterTreeWidth = v.IniReadInteger("WIN", "FILTERTREEE_WIDTH");
  if (v.FilterTreeWidth < 1) v.FilterTreeWidth = 200;
  v.FilterTreeVisible = v.IniReadBool("WIN", "FILTERTREEE_VISIBLE");
  v.HideToolCaptions = v.IniReadBool("WIN", "ISNOTSHOWTOOLCAPTION");
  // A screen 1080 high allows 930; a stored height of 0 or 1000 then becomes 930, in memory only,
  // as the INI is not corrected here.
  const int tallest = v.App().Screen().height - 150;
  v.DataInfoWinHeight = v.IniReadInteger("DATAINFOWIN", "WINHEIGHT");
  if (v.DataInfoWinHeight < 1 || v.DataInfoWinHeight > tallest) v.DataInfoWinHeight = tallest;
  v.DataListRowHeight =
      AtLeast(v, "DATALISTWIN", "ROWHEIGHT", v.IniReadInteger("DATALISTWIN", "ROWHEIGHT"), 4);
  v.RememberTime = AtLeast(v, "VELTRANE", "REMEM_TIME", v.IniReadInteger("VELTRANE", "REMEM_TIME"), 50);
  v.AutoSearch = v.IniReadBool("SEARCH", "ISAUTOSEARCH");
  // Not read from the INI: every load puts it back to 1.
  v.DataOutMode = 1;

  v.AutoEmailOnRealTime = v.IniReadBoolOrWrite("WARING", "IsAutoEmailOnRealTime", false);
  v.AutoSmsOnRealTime = v.IniReadBoolOrWrite("WARING", "IsAutoNoteOnRealTime", false);
  v.RealTimeInterval = v.IniReadIntegerOrWrite("WARING", "RealTimeInterval", 100000);
  v.LastEmailDate = v.IniReadString("WARING", "LastEmailDate");
  v.LastNoteDate = v.IniReadString("WARING", "LastNoteDate");
  v.LastLoginUserName = v.IniReadString("LOGIN", "LASTLOGINUSERNAME");
  v.StatisticsMenuItemShowMode = v.IniReadIntegerOrWrite("StatisticsParam", "StatisticsMenuItemShowMode", 1);
  v.BackgroundDrawSizeType = v.IniReadIntegerOrWrite("BackGround", "DrawSizeType", 1) != 0;
  const int drawMode = v.IniReadIntegerOrWrite("BackGround", "DrawMode", 0);
  // The stored codes 0 and 1 swap places in memory, and every other number becomes 2. Code that
  // writes DrawMode back has to swap them again.
  v.BackgroundDrawMode = drawMode == 0 ? 1 : drawMode == 1 ? 0 : 2;
  v.LastLoginDate = v.IniReadString("VELTRANE", "LASTLOGINDATE");

  // Print templates live beside the program.
  v.PrintTemplatePath =
      std::filesystem::path(v.App().ExecutablePath()).parent_path().string() + "/PrintTemplate/";
}

// "系统参数": whether the login name shows, and the pay-month settings, whose three columns older
// databases lack and get here. Any failure leaves the login name showing.
void LoadSystemParameters(TVeltrane& v, const SkippedStepHandler& onSkipped) {
  try {
    // Thrown inside the try so that a missing connection leaves the same way as a failed query:
    // login name shown, message to onSkipped.
    if (!v.SysConnection()) throw db::DbError("没有数据库连接");
    db::Query q(*v.SysConnection());
    std::string sql = "select * from [系统参数]";
    if (v.MultiUnitMode)
      sql += " Where [所属单位] = " + TVeltrane::QuotedLiteral(v.CurrentUnit, v.SysStringQuote());
    q.SetSql(sql);
    q.Open();
    // Without a row there is nothing to edit, so no columns are added and the pay-month states
    // keep their INI values.
    if (q.Eof()) {
      v.ShowLoginName = true;
      return;
    }
    // Trapped on its own, so that an unreadable login-name field does not cost the pay-month
    // values read below.
    try {
      v.ShowLoginName = q.FieldByName("显示登录名").AsBoolean();
    } catch (const std::exception&) {
      v.ShowLoginName = true;
    }
    // defaultText and value hold the same default twice, as text for a new column and as a number
    // for a row holding null, so change them together. state points at the member to fill.
    struct PayMonthColumn {
      const char* name;
      const char* constraint;
      const char* defaultText;
      int value;
      int* state;
    } columns[] = {
        {"工资月份_跨月数", "SYSPARAM_PAYMONTH_OverMonthNum", "0", 0, &v.PayMonthOverMonths},
        {"工资月份_起始日", "SYSPARAM_PAYMONTH_BeginDay", "1", 1, &v.PayMonthBeginDay},
        {"工资月份_结算日", "SYSPARAM_PAYMONTH_ClearDay", "10", 10, &v.PayMonthClearDay},
    };
    bool added = false;
    for (const auto& c : columns) {
      if (TVeltrane::QueryHasField(q, c.name)) continue;
      schema::AddSysColumn(v, "系统参数", c.name, c.constraint, "数字型", 255, c.defaultText);
      added = true;
    }
    // The open result set was fetched before the columns existed, so it has to be opened again
    // before FieldByName asks for them.
    if (added) {
      q.Close();
      q.Open();
    }
    // Edit and Post run only when a null is found, so an ordinary load does not write to the row.
    // Nulls become 0, 1 and 10 in the order of the table above.
    bool anyNull = false;
    for (const auto& c : columns) anyNull = anyNull || q.FieldByName(c.name).IsNull();
    if (anyNull) {
      q.Edit();
      for (const auto& c : columns)
        if (q.FieldByName(c.name).IsNull()) q.FieldByName(c.name).SetValue(db::Variant(c.value));
      q.Post();
    }
    // Comes after every step that alters the table or the row, so a failure in those leaves the
    // INI values in place. Later loads skip the INI for these states unless one equals its
    // untouched value.
    for (const auto& c : columns) *c.state = static_cast<int>(q.FieldByName(c.name).AsInteger());
  } catch (const std::exception& e) {
    v.ShowLoginName = true;
    if (onSkipped) onSkipped(std::string("未读取[系统参数]: ") + e.what());
  }
}

// Runs one step whose failure the load goes past.
void Trapped(const char* what, const SkippedStepHandler& onSkipped, const std::function<void()>& step) {
  // Only std::exception is caught; anything else still ends the load.
  try {
    step();
  } catch (const std::exception& e) {
    // The handler defaults to an empty function, and calling that would throw
    // std::bad_function_call out of the trap.
    if (onSkipped) onSkipped(std::string(what) + ": " + e.what());
  }
}

}  // namespace

// Calling GetDefineIniValues directly leaves VT() with whatever connection and dialect it had.
void vt_Sys_GetDefineParam(TVeltrane& v, const SkippedStepHandler& onSkipped) {
  v.VT().Sys_ADOConnection = v.Sys_AdoConnection();
  v.VT().DialectCode = v.DialectLetter();
  GetDefineIniValues(v, onSkipped);
}

void GetDefineIniValues(TVeltrane& v, const SkippedStepHandler& onSkipped) {
  // The host's long statements (backups, restructuring) need more than the usual 30 seconds. Without a
  // connection only the INI part loads.
  if (v.SysConnection()) v.SysConnection()->SetCommandTimeout(100);
  LoadParamKeys(v);
  // Both flags are set by LoadParamKeys, which therefore runs first. "#" is how Access SQL quotes
  // dates; with that dialect nothing is installed.
  if (v.SysDateQuote() != "#" && (v.BackupByCmd || v.RestoreByCmd))
    Trapped("未安装备份与还原过程", onSkipped, [&] { schema::InstallBackupRestoreProcedures(v); });
  // Has to run before LoadSystemParameters: on a first load the INI values are the fallback that
  // the table then replaces.
  LoadPayMonthKeys(v);
  LoadMachineTag(v);
  LoadDisplayKeys(v);
  v.vt_SYS_WIN_GetWinShowAbbInfo();
  LoadSystemParameters(v, onSkipped);
  // Mail and SMS then go out with what was loaded before.
  Trapped("未载入邮件参数", onSkipped, [&] { messaging::LoadSmtpParameters(v); });
  Trapped("未载入短信参数", onSkipped, [&] { messaging::LoadSmsParameters(v); });
}

}  // namespace vt::settings
