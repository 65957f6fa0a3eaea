#pragma once
// TVeltrane, the suite's framework component: the object every service lives on. It holds the connection
// and dialect the services use, the settings they read, and the helpers they share. Construction touches
// no database and no file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/VT.h"
#include "platform/Progress.h"

namespace vt::db {
class Connection;
class Query;
}  // namespace vt::db
namespace vt::text {
class IniFile;
}
namespace vt::platform {
class Application;
class Clock;
class Control;
class Dialogs;
class EventPump;
class Timer;
class TimerFactory;
}  // namespace vt::platform
namespace vt::framework {

class TDataQueryCode;  // the formula services' query-code object

// A colour as the VCL stores it: 00BBGGRR, or a system-colour code (negative).
using TColor = std::int32_t;
constexpr TColor clWindowText = -2147483640;  // 0x80000008

// The platform the component reaches through; any left null is the headless one.
struct VeltranePorts {
  platform::Dialogs* dialogs = nullptr;
  platform::EventPump* events = nullptr;
  platform::TimerFactory* timers = nullptr;
  platform::Application* application = nullptr;
  const platform::Clock* clock = nullptr;  // null: the process clock
  platform::ProgressWindows* progress = nullptr;
};

class TVeltrane;

// One key of the colour scheme ([SHOWPARAM]): a flag or a colour of the component, and its default.
struct ShowParamKey {
  const char* key;             // the INI key
  const char* state;           // the component's name for it
  bool TVeltrane::*flag;       // set for the two switches
  TColor TVeltrane::*colour;   // set for the colours
  TColor defaultValue;
};

inline constexpr const char* kIniMissing = "INI文件不存在,请先指定要访问的INI文件";

class TVeltrane {
 public:
  explicit TVeltrane(VeltranePorts ports = {});
  ~TVeltrane();
  TVeltrane(const TVeltrane&) = delete;
  TVeltrane& operator=(const TVeltrane&) = delete;

  // ---- Published properties, in the order the class declares them ----
  db::Connection* Sys_AdoConnection() const { return FSys_AdoConnection; }
  void SetSys_AdoConnection(db::Connection* c) { FSys_AdoConnection = c; }
  const std::string& Sys_DatabaseClass() const { return FSys_DatabaseClass; }
  void SetSys_DatabaseClass(std::string v) { FSys_DatabaseClass = std::move(v); }
  const std::string& Sys_AppPath() const { return FSys_AppPath; }
  void SetSys_AppPath(std::string v) { FSys_AppPath = std::move(v); }
  const std::string& Ini_IniFilePath() const { return FIni_IniFilePath; }
  // Stores the path; only when a file exists there is the INI reader replaced by one on the trimmed path.
  void SetIni_IniFilePath(const std::string& path);
  int Prt_PrinterIndex() const { return FPrt_PrinterIndex; }
  void SetPrt_PrinterIndex(int v) { FPrt_PrinterIndex = v; }
  bool Prt_IsHorizontal() const { return FPrt_IsHorizontal; }
  void SetPrt_IsHorizontal(bool v) { FPrt_IsHorizontal = v; }
  int Prt_PrinterFontSize() const { return FPrt_PrinterFontSize; }
  void SetPrt_PrinterFontSize(int v) { FPrt_PrinterFontSize = v; }
  int Prt_PageWidth() const { return FPrt_PageWidth; }
  void SetPrt_PageWidth(int v) { FPrt_PageWidth = v; }
  int Prt_PageLines() const { return FPrt_PageLines; }
  void SetPrt_PageLines(int v) { FPrt_PageLines = v; }
  int Prt_BlankLinesForEnter() const { return FPrt_BlankLinesForEnter; }
  void SetPrt_BlankLinesForEnter(int v) { FPrt_BlankLinesForEnter = v; }
  int Prt_BlankLinesForEnd() const { return FPrt_BlankLinesForEnd; }
  void SetPrt_BlankLinesForEnd(int v) { FPrt_BlankLinesForEnd = v; }

  // ---- Dialect helpers: a dialect is "access" (any letter case) or, for any other text, SQL Server ----
  static std::string DateQuoteFor(const std::string& dialect);     // "#" / "'"
  static std::string StringQuoteFor(const std::string& dialect);   // "\"" / "'"
  static std::string TrueLiteralFor(const std::string& dialect);   // "True" / "1"
  static std::string FalseLiteralFor(const std::string& dialect);  // "False" / "0"
  std::string SysDateQuote() const { return DateQuoteFor(FSys_DatabaseClass); }
  std::string SysStringQuote() const { return StringQuoteFor(FSys_DatabaseClass); }
  std::string SysTrueLiteral() const { return TrueLiteralFor(FSys_DatabaseClass); }
  std::string SysFalseLiteral() const { return FalseLiteralFor(FSys_DatabaseClass); }
  // "A" for Access, "S" for SQL Server.
  std::string DialectLetter() const;

  // ---- Helpers every service uses ----
  db::Connection* SysConnection() const { return FSys_AdoConnection; }
  // The name written into AddOperator and LastModOperator.
  std::string CurrentOperator() const { return OperatorName; }
  // A new GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case.
  static std::string NewGuidText();
  // The input methods installed on the machine, in the platform's order.
  std::vector<std::string> InputMethodList() const;
  // False for no connection or an empty name; otherwise whether the table list (tables and views) holds
  // the name, without regard to case. Errors of the connection propagate.
  static bool TableExists(db::Connection* connection, const std::string& name);
  // 1 when the table exists (nothing is sent), 0 when it was created, 2 when the statement failed. On SQL
  // Server the key is named ID_BK_<yyyyMMddhhmmss>; when another table of the same second holds that name,
  // the first free ID_BK_<stamp>_2, _3, … is taken.
  int CreateIdTableOn(db::Connection* connection, const std::string& dialect, bool withId,
                      const std::string& name);
  int CreateIdTable(const std::string& name, bool withId);
  // Whether the open query has a field of that name ("[T].[Name]" looks for Name), without regard to case.
  static bool QueryHasField(db::Query& query, const std::string& name);
  // Runs one statement that returns no rows on the connection (SysConnection when null), with its own
  // time-out in seconds when not 0, and lets pending window messages be processed. An empty text only sets
  // errorText to "EMPTY SQLTEXT". On failure errorText gets the message when catchErrors, else the error
  // propagates. The connection's time-out is put back either way.
  void ExecSql(const std::string& sql, bool catchErrors, std::string& errorText,
               db::Connection* connection = nullptr, int timeout = 0);

  // ---- Text utilities (UTF-8; matching never splits a character) ----
  // First (or every, left to right, never searching inserted text) occurrence of find replaced; the text
  // unchanged when find is empty or equals the replacement.
  static std::string ReplaceText(const std::string& text, const std::string& find,
                                 const std::string& replacement, bool replaceAll);
  // Empty text → no items; empty separator → the text as the one item; empty parts are kept.
  static std::vector<std::string> SplitText(const std::string& text, const std::string& separator);
  // A name as SQL writes it in brackets, "]" doubled inside: [a]]b].
  static std::string BracketName(const std::string& name);
  // A text as a literal between `quote` characters, the quote doubled inside.
  static std::string QuotedLiteral(const std::string& value, const std::string& quote);

  // ---- The component's INI file ----
  bool IniFileReady() const;
  // Each raises std::runtime_error(kIniMissing) unless IniFileReady. Missing keys read false, -1, "".
  bool IniReadBool(const std::string& section, const std::string& key);
  int IniReadInteger(const std::string& section, const std::string& key);
  std::string IniReadString(const std::string& section, const std::string& key);
  void IniWriteBool(const std::string& section, const std::string& key, bool value);
  void IniWriteInteger(const std::string& section, const std::string& key, int value);
  void IniWriteString(const std::string& section, const std::string& key, const std::string& value);
  // The key's value; when its text is empty, `def`, which is written back to the key.
  bool IniReadBoolOrWrite(const std::string& section, const std::string& key, bool def);
  int IniReadIntegerOrWrite(const std::string& section, const std::string& key, int def);

  // ---- The window display profile ([WIN] size and place, [SHOWPARAM] colour scheme) ----
  // Loads the profile and the colour scheme, writing each empty colour key's default back. Without a stored
  // width the profile becomes maximised, 1000 × 800 at (400, 140), and is stored.
  void vt_SYS_WIN_GetWinShowAbbInfo();
  // Stores WinAutoMax, WinWidth, WinHeight, WinLeft and WinTop.
  void vt_SYS_WIN_SetWinShowAbbInfo();
  // For a single, sizeable or sizeable-tool-window form: maximises it when it is larger than the screen,
  // then takes its state into the profile (only WinAutoMax when maximised). Writes nothing to the file.
  void vt_SYS_WIN_GetWinShowAbbInfoFromWinState(platform::Control& form);
  // The colour scheme's keys in the order they load.
  static const std::vector<ShowParamKey>& ShowParamKeys();

  // ---- Form appearance ----
  // Walks the form's controls and applies the suite's conventions (input methods, grid scrolling,
  // tool-bar captions and pictures, the window profile, minimise-all). Callers pass "TForm".
  void ApplyFormAppearance(platform::Control& form, const std::string& className);
  // Tool-bar caption mode and the window profile (clamped to the screen) applied to one form.
  void vt_SYS_Win_SetWinShowStateFromAbbInfo(platform::Control& form);
  void ApplyToolBarCaptions(platform::Control& form);
  // Field names that take no input method: the 64 code-like names and any name containing "时间".
  static bool NumericFieldName(const std::string& fieldName);
  // Date pickers, calendars, number editors, check boxes and radio buttons (upper-case class names).
  static bool NonTextControlClass(const std::string& className);

  // ---- Operation progress dialog: up to three labelled bars and an abort button ----
  // A shown dialog; null once released. The operator may hide it (double click) or close it (abort): the
  // next range or step call then releases it, and every later call does nothing.
  using ProgressDialog = std::unique_ptr<platform::ProgressWindow>;
  // Bars by which texts are set: text1 empty → one bar without a label and no abort button; otherwise one
  // labelled bar per text up to the first empty one.
  ProgressDialog ShowProgressDialog(bool abortButton, const std::string& text1, const std::string& text2,
                                    const std::string& text3);
  // Bar 1–3 (any other number touches none): maximum, with minimum and position 0; then pending window
  // messages are processed.
  void SetProgressRange(ProgressDialog& dialog, int bar, int maximum);
  // Bar 1–3 advanced by step; then pending window messages are processed.
  void StepProgress(ProgressDialog& dialog, int bar, int step);
  // Closes the dialog when it is showing and releases it.
  void CloseProgressDialog(ProgressDialog& dialog);

  // ---- Owned objects ----
  TVT& VT() { return *vt_; }
  platform::Timer& ReminderTimer() { return *reminderTimer_; }
  // The reminder timer's tick; the messaging services install what it runs.
  void OnReminderTimer();
  void SetReminderHandler(std::function<void()> handler) { reminderHandler_ = std::move(handler); }

  // ---- Ports ----
  platform::Dialogs& Dialogs() const { return *dialogs_; }
  platform::EventPump& Events() const { return *events_; }
  platform::TimerFactory& Timers() const { return *timers_; }
  platform::Application& App() const { return *application_; }
  const platform::Clock& Clock() const;
  platform::ProgressWindows& Progress() const { return *progress_; }

  // ---- State the services read (values at construction) ----
  std::string DefaultImeName;
  std::string UnitNumber, MachineNumber, LocalNumber;
  int DbBarSleepNum = 500;
  bool BackupByCmd = false, RestoreByCmd = false;
  int PayMonthOverMonths = -100, PayMonthBeginDay = -1, PayMonthClearDay = -1;
  int DataOutMode = 1;
  bool ShowBothDialectFormulas = false;
  bool AutoEmailOnRealTime = false, AutoSmsOnRealTime = false;
  int RealTimeInterval = 100000;            // milliseconds
  std::string LastEmailDate, LastNoteDate;  // yyyy-MM-dd
  std::string DefaultExcelFormat = "xls";
  bool AutoSearch = false;
  bool ShowByCustomParam = false;
  bool T_Win_NotShowToolBitmap = false;
  TColor T_Win_ComItemColor = clWindowText, T_Win_LinkItemColor = clWindowText,
         T_Win_DictItemColor = clWindowText, T_Win_LinkAndDictItemColor = clWindowText;
  TColor T_Win_ReadonlyItemColor = 7631988;  // 747474

  // Other display settings and the window profile, loaded from the INI file.
  std::string MachineTag, MachineTagPrefix;
  bool AutoArrangeDictionary = false;
  bool ShowGraphicMenu = false, ShowToolBar = false, ShowStatusBar = false, ShowDiagramWindow = false;
  bool StartMaximized = false, HideRemindersAtStart = false;
  int SearchBarPosition = 0;
  std::string AceVersion;
  bool LinkModeNotInfoWindow = false;
  int FilterTreeWidth = 0;
  bool FilterTreeVisible = false;
  bool HideToolCaptions = false;
  int DataInfoWinHeight = 0, DataListRowHeight = 0, RememberTime = 0;
  std::string LastLoginUserName, LastLoginDate;
  int StatisticsMenuItemShowMode = 0;
  bool BackgroundDrawSizeType = false;
  int BackgroundDrawMode = 0;
  std::string PrintTemplatePath;
  bool ShowLoginName = false;
  bool WinAutoMax = false;
  int WinWidth = 0, WinHeight = 0, WinLeft = 0, WinTop = 0;
  TColor L_Win_FilterTreeBackColor = 0, L_Win_AllFilterBackColor = 0, L_Win_PageBackColor = 0,
         L_Win_Grid_TitleBackColor = 0, L_Win_Grid_InfoBackColor = 0, L_Win_Grid_OddRowBackColor = 0,
         L_Win_Grid_SumBackColor = 0, T_Win_BackColor = 0, T_Win_FrontColor = 0, S_Win_FilterBackColor = 0,
         S_Win_FilterFrontColor = 0, T_Progress_BackColor = 0;

  std::string OperatorName, OperatorNumber, OperatorJobNumber, OperatorAttribute, OperatorArea,
      OperatorDepartment;
  std::vector<std::string> DepartmentNames, DirectoryNames;
  std::string UnitShortCode;
  bool HideParameterItems = false;
  // (table name, item texts, layout texts or null)
  std::function<void(const std::string&, std::vector<std::string>&, std::vector<std::string>*)>
      OnTableDefinitionLoaded;
  std::string StructureChangeDate;
  bool UseClassifiedDictionary = false;
  std::string DatabaseName;
  // (scope key, query-code object, condition to fill)
  std::function<void(const std::string&, TDataQueryCode*, std::string&)> OnPermissionScope;
  TDataQueryCode* DataQueryCode = nullptr;
  bool MultiUnitMode = false;
  std::string CurrentUnit;

  std::string Mail_CharSet = "gb2312";
  int Mail_SendMode = 0, Mail_SendTimes = 5000;
  std::string Mail_SenderAddress, Mail_AccountName, Mail_Password, Mail_SmtpHost, Mail_DisplayName,
      Mail_LastSendDate;
  int Mail_SmtpPort = 0;
  bool Mail_UseSsl = false, Mail_NeedLogin = false;
  // The certificates (PEM) the mail server is verified against instead of the system's trust store; when
  // empty, the INI file's "[EMAIL] CAFile" may name them.
  std::string Mail_CaFile;
  std::string Sms_GatewayAddresses, Sms_UserName, Sms_Password, Sms_ProxyMode, Sms_ProxyHost, Sms_ProxyPort,
      Sms_ProxyUser, Sms_ProxyPassword, Sms_LastSendDate;
  // The SMS gateway client library; empty: libmsdp.so beside the executable.
  std::string Sms_GatewayLibrary;

  // The component that owns windows the services open (the component itself unless a host says otherwise).
  TVeltrane* HostReference = this;
  // The table-definition loader's two auxiliary lists; their content is the host's business.
  std::vector<std::string> TableDefinitionAuxList1, TableDefinitionAuxList2;

 private:
  // The INI reader on the current path, opened or reopened as needed; raises kIniMissing.
  text::IniFile& Ini();
  void VisitControl(platform::Control& control, const std::string& className);

  db::Connection* FSys_AdoConnection = nullptr;
  std::string FSys_DatabaseClass = "access";
  std::string FSys_AppPath;
  std::string FIni_IniFilePath;
  int FPrt_PrinterIndex = 0;
  bool FPrt_IsHorizontal = false;
  int FPrt_PrinterFontSize = 10;
  int FPrt_PageWidth = 20;
  int FPrt_PageLines = -1;
  int FPrt_BlankLinesForEnter = 1;
  int FPrt_BlankLinesForEnd = 3;

  platform::Dialogs* dialogs_;
  platform::EventPump* events_;
  platform::TimerFactory* timers_;
  platform::Application* application_;
  const platform::Clock* clock_;
  platform::ProgressWindows* progress_;

  std::unique_ptr<text::IniFile> ini_;
  std::unique_ptr<TVT> vt_;
  std::unique_ptr<platform::Timer> reminderTimer_;
  std::function<void()> reminderHandler_;
};

}  // namespace vt::framework
