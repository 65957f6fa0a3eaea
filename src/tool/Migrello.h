#pragma once
// The main window's logic: the program list, the connection test, both transfers and both formats, with
// their checks, messages and focus changes. The window (and the command line) supplies the controls'
// contents through MigrelloView; messages go through the Dialogs port, progress through ProgressWindows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "tool/ConnectionStrings.h"
#include "tool/IniIo.h"
#include "tool/Jet4Target.h"
#include "tool/Transfer.h"

namespace vt::platform {
class Dialogs;
class EventPump;
class ProgressWindows;
}  // namespace vt::platform

namespace vt::tool {

inline constexpr const char* kTitle = "Veltrane数据库转换工具";
inline constexpr const char* kTestOk = "测试连接成功";
inline constexpr const char* kTestFailed = "初始化提供者时发生错误,测试连接失败";
inline constexpr const char* kAccessPathEmpty = "ACCESS数据库文件的所在位置不能为空,请指定位置";
inline constexpr const char* kAccessPathWrong = "ACCESS数据库文件的所在路径有误,找不到该数据库文件";
inline constexpr const char* kServerUnreachable =
    "SqlServer数据库服务器连接有误,请重新输入SqlServer服务器的相关连接信息及保证网络的连通";
inline constexpr const char* kAccessConnectFailed = "ACCESS数据库连接有误!!";
inline constexpr const char* kServerConnectFailed = "SqlServer数据库服务器连接有误!!";
inline constexpr const char* kImportDone = "导入完成";
inline constexpr const char* kImportFailed = "导入失败";
inline constexpr const char* kFormatConfirm = "您确定要格式化导入目的数据库么?";
inline constexpr const char* kFormatDone = "数据格式化完成";
inline constexpr const char* kFormatInUse = "目标数据库正被另一个程序使用, 没有格式化";
inline constexpr const char* kNoProgram = "请先在“软件名称”中选择要转换的软件,再进行导入或格式化";
inline constexpr const char* kNoDatabase =
    "所选软件的 SQL Server 数据库名称是空的(param/Migrello.ini 中的 SQLDATANAME),不能导入或格式化";
inline constexpr const char* kOpenTitle = "Access 数据库文件所在位置";
inline constexpr const char* kOpenFilter = "Access 数据库文件|*.mdb|Access数据库备份|*.vtbak";

// The controls the handlers read and move the focus to, by their names (Edit1, CB1, E1_02, R1_01, ComboBox1 …).
class MigrelloView {
 public:
  virtual ~MigrelloView() = default;
  virtual std::string Text(const std::string& control) const = 0;
  virtual void SetText(const std::string& control, const std::string& text) = 0;
  virtual bool Checked(const std::string& radio) const = 0;
  // Selects all text of the control and gives it the focus.
  virtual void FocusSelectAll(const std::string& control) = 0;
  // ComboBox1: items and the current one (-1 for none).
  virtual void AddProgram(const std::string& name) = 0;
  virtual void SetCurrentProgram(int index) = 0;
  virtual int CurrentProgram() const = 0;
  // A transfer, format or test is running: starting another is refused.
  virtual void SetBusy(bool busy) = 0;
  // What the last transfer left behind.
  virtual void ShowReport(const TransferReport& report) = 0;
};

// A view held in memory: the command line.
class MemoryMigrelloView : public MigrelloView {
 public:
  std::string Text(const std::string& control) const override;
  void SetText(const std::string& control, const std::string& text) override;
  bool Checked(const std::string& radio) const override;
  void SetChecked(const std::string& radio, bool on);
  void FocusSelectAll(const std::string& control) override { focus_.push_back(control); }
  void AddProgram(const std::string& name) override { programs_.push_back(name); }
  void SetCurrentProgram(int index) override { current_ = index; }
  int CurrentProgram() const override { return current_; }
  void SetBusy(bool) override {}
  void ShowReport(const TransferReport& report) override { report_ = report; }

  const std::vector<std::string>& programs() const { return programs_; }
  const std::vector<std::string>& focusChanges() const { return focus_; }
  const std::optional<TransferReport>& report() const { return report_; }

 private:
  std::vector<std::pair<std::string, std::string>> texts_;
  std::vector<std::pair<std::string, bool>> checked_;
  std::vector<std::string> programs_;
  std::vector<std::string> focus_;
  int current_ = -1;
  std::optional<TransferReport> report_;
};

// How a handler ended: the closing message (shown as information when ok, else as an error) and the control
// that gets the focus after it.
struct Outcome {
  bool ran = false;  // false: refused before doing anything (busy, no program, not confirmed)
  bool ok = false;
  std::string message;  // for a refusal, the message already shown (empty when busy or not confirmed)
  std::string detail;  // the engine's own message behind a failure, when there is one
  std::string focus;
};

struct MigrelloPorts {
  platform::Dialogs* dialogs = nullptr;
  platform::EventPump* events = nullptr;
  platform::ProgressWindows* progress = nullptr;
};

class TMigrelloController {
 public:
  TMigrelloController(MigrelloView& view, MigrelloPorts ports);
  ~TMigrelloController();

  // FormShow: reads the program list from <exeDir>/param/Migrello.ini. Raises kIniFileMissing when the file
  // is missing; the list stays as far as it got.
  void LoadProgramList(const std::string& exeDir);
  // The command line gives its one program directly.
  void SetPrograms(const std::vector<std::string>& names, const std::vector<std::string>& databases, int current);
  void SetAccessPassword(std::string password) { AccessPassword = std::move(password); }
  // Text columns added on SQL Server as nVarchar(255), keeping characters outside GBK; the window reads it
  // from Migrello.ini, [Options] UnicodeText=1.
  void SetUnicodeText(bool on) { unicodeText_ = on; }
  bool UnicodeText() const { return unicodeText_; }
  // Direction 1 also carries the design of the tables it creates; from Migrello.ini, [Options] FullSchema=1.
  void SetFullSchema(bool on) { fullSchema_ = on; }
  bool FullSchema() const { return fullSchema_; }
  // The kind of file direction 2 writes and formats; LoadProgramList reads it from [Options] AccessFormat.
  void SetAccessFormat(AccessFormat format) { accessFormat_ = format; }
  AccessFormat GetAccessFormat() const { return accessFormat_; }

  // Handlers as the window's events run them; each shows its own messages.
  void SpeedButton1Click() { ChooseAccessFile("Edit1"); }
  void SpeedButton2Click() { ChooseAccessFile("Edit2"); }
  void Sysset_B2Click() { Show(RunTest(1)); }
  void Button1Click() { Show(RunTest(2)); }
  void BitBtn2Click() { Show(RunTransfer(1)); }
  void BitBtn3Click() { Show(RunTransfer(2)); }
  void BitBtn4Click() { Show(RunFormatSqlServer()); }
  void BitBtn5Click() { Show(RunFormatAccess()); }

  // The same without the closing message, which the caller shows (the command line prints it).
  Outcome RunTest(int direction);
  Outcome RunTransfer(int direction);
  Outcome RunFormatSqlServer();
  Outcome RunFormatAccess();

  bool TestSqlServerConnection(int direction);
  SqlServerLogin Login(int direction) const;
  bool Busy() const { return busy_; }

  const std::vector<std::string>& ProgramNames() const { return programNames_; }
  const std::vector<std::string>& SqlDatabaseNames() const { return sqlDatabaseNames_; }
  const std::string& AccessPasswordText() const { return AccessPassword; }
  // Names of the tables whose copy failed in the last transfer.
  std::vector<std::string> FailedTables() const { return lastReport_.FailedTables(); }
  const TransferReport& LastReport() const { return lastReport_; }

  db::Connection AccessCon;
  db::Connection SqlServerCon;
  TIniIo IniIo1;

 private:
  class BusyScope;
  void Show(const Outcome& outcome);
  void Fail(const std::string& message, const std::string& focus);
  void ChooseAccessFile(const std::string& edit);
  // The chosen program's database name, or nothing (with the message in `refusal`, already shown) when no
  // program is chosen or its name is blank: a blank name would reach the login's default database, master.
  std::optional<std::string> ChosenDatabase(Outcome& refusal);
  void OpenConnections(int direction, const std::string& accessFile, const std::string& password,
                       const std::string& database);
  // Direction 2 into a real Jet 4 file: the transfer's design into a work database, its rows into the file,
  // then the file finished.
  Outcome RunJet4Transfer(const std::string& database);
  Outcome RunFormatJet4();

  MigrelloView& view_;
  MigrelloPorts ports_;
  std::vector<std::string> programNames_;
  std::vector<std::string> sqlDatabaseNames_;
  std::string AccessPassword;
  TransferReport lastReport_;
  bool unicodeText_ = false;
  bool fullSchema_ = false;
  AccessFormat accessFormat_ = AccessFormat::Embedded;
  bool busy_ = false;
};

}  // namespace vt::tool
