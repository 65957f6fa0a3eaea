#include "tool/Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <ostream>

#include "db/EngineSettings.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "tool/Migrello.h"
#include "tool/Report.h"

namespace vt::tool {

namespace {

const char* const kConvertHelp =
    "用法: veltrane convert --direction 1|2 --access FILE --server NAME --database DB\n"
    "                       [--user USER --password-stdin] [--access-password-stdin] [--report FILE]\n"
    "                       [--unicode-text] [--full-schema] [--access-format embedded|jet4]\n"
    "\n"
    "把整个数据库从 Access 导入 SQL Server(--direction 1)或从 SQL Server 导入 Access(--direction 2),\n"
    "与窗口的\"导 入\"按钮做同样的事:先补齐目的库中缺少的数据表和列,再追加每一行。\n"
    "\n"
    "  --access FILE             Access 数据库文件\n"
    "  --server NAME             SQL Server 服务器名称或 IP,例如 (local)\n"
    "  --database DB             所选软件在 SQL Server 上的数据库名\n"
    "  --user USER               用户名称;不给时使用 Windows 集成安全(当前操作系统用户)\n"
    "  --password-stdin          从标准输入读第一行作为 SQL Server 密码\n"
    "  --access-password-stdin   从标准输入读下一行作为 Access 数据库密码;不给时用程序旁\n"
    "                            param/Migrello.ini 的 [DATABASE] ACCESSPWD\n"
    "  --report FILE             把每个数据表的读取、导入、取消、未写入的值、改变的值和原因写成 CSV 文件(UTF-8)\n"
    "  --unicode-text            (--direction 1) 新建的文本列用 nVarchar(255) 而不是 Varchar(255),备注列用 ntext,\n"
    "                            GBK 以外的字符(例如 ä、emoji、韩文)原样保留;不给时这些字符在 varchar 列中变成 '?'\n"
    "                            并作为改变的值报告\n"
    "  --full-schema             本次新建的数据表还带上源表的设计: 文本列的长度、默认值(常量和当前日期时间)、必填列、\n"
    "                            主键(作为唯一约束)、索引和关系(外键);行导入之后建立,建立不了的连同原因写进报告。\n"
    "                            源数据库的选择查询(视图)翻译成目标的 SQL 后建立为视图(保存的查询),\n"
    "                            其他查询和翻译不了的查询连同原因写进报告。\n"
    "                            两个方向都可用; 写 Jet 4 文件(--access-format jet4)时键、索引和关系写入文件,\n"
    "                            默认值、必填列和保存的查询不写入, 写进报告\n"
    "  --access-format embedded|jet4\n"
    "                            (--direction 2) 目的 Access 文件的格式: embedded(默认)是本程序内嵌的数据库文件;\n"
    "                            jet4 是 Access 2000-2003 的 .mdb 文件,Access 与其他读 .mdb 的程序都能打开。\n"
    "                            jet4 只写新文件: 文件不存在或是没有数据表的 Jet 4 文件时写入,\n"
    "                            已有数据表时拒绝(请先格式化)\n"
    "\n"
    "进度写到标准错误;标准输出每个失败的数据表一行 \"失败: 表名: 原因\",最后一行 \"导入完成\" 或 \"导入失败\"。\n"
    "没有导入的行和值的明细写到标准错误。\n"
    "退出码: 0 每个值都原样导入;2 导入完成但有内容没有原样导入(失败或没有导入的数据表、取消的行、\n"
    "未写入的值、改变的值、没有导入的列、由目标重新编号的自动编号列、没有建立的结构);1 导入失败,或没有开始(例如 --database 是空的)。\n";

const char* const kFormatHelp =
    "用法: veltrane format --direction 1|2 [--access FILE] [--server NAME] [--database DB]\n"
    "                      [--user USER --password-stdin] [--access-password-stdin] [--yes]\n"
    "                      [--access-format embedded|jet4]\n"
    "\n"
    "格式化导入目的数据库:删除目的库每个数据表的所有行,数据表本身保留。\n"
    "  --direction 1   目的是 SQL Server 上的数据库 DB;打不开时在服务器上新建这个数据库\n"
    "  --direction 2   目的是 Access 文件 FILE\n"
    "其余选项同 convert;--server 不给时是 (local)。\n"
    "  --access-format jet4  (--direction 2) 把目的文件换成一个没有数据表的新 Jet 4 (.mdb) 文件\n"
    "  --yes           回答确认问题\"是\";在终端上不给 --yes 时会询问,不在终端上又没有 --yes 时什么都不做\n"
    "\n"
    "标准输出: \"数据格式化完成\" 或错误信息。退出码: 0 完成,1 失败或没有确认。\n";

const char* const kTestHelp =
    "用法: veltrane test-connection [--server NAME] [--user USER --password-stdin]\n"
    "\n"
    "用窗口\"测试连接\"按钮的连接(数据库 pubs)测试 SQL Server 服务器。--server 不给时是 (local);\n"
    "不给 --user 时使用 Windows 集成安全(当前操作系统用户)。\n"
    "标准输出: \"测试连接成功\" 或 \"初始化提供者时发生错误,测试连接失败\"。退出码: 0 成功,1 失败。\n";

struct Options {
  std::map<std::string, std::string> values;
  bool passwordStdin = false;
  bool accessPasswordStdin = false;
  bool yes = false;
  bool help = false;
  bool unicodeText = false;
  bool fullSchema = false;
  std::string password, accessPassword;  // read from standard input once the options are known
};

// What each valued option expects, for the message when its value is missing.
const std::map<std::string, std::string> kValueNames = {{"--direction", "方向 1 或 2"},
                                                        {"--access", "Access 数据库文件"},
                                                        {"--server", "服务器名称"},
                                                        {"--database", "数据库名称"},
                                                        {"--user", "用户名称"},
                                                        {"--report", "报告文件"},
                                                        {"--access-format", "embedded 或 jet4"}};

// The flags of one command beyond --help and --password-stdin.
struct Flags {
  bool yes = false;
  bool unicodeText = false;
  bool fullSchema = false;
};

// Parses "--name value" pairs and the flags; false with a message on err for anything else.
bool Parse(const CommandArgs& args, const std::vector<std::string>& valued, Flags allowed, Options& o,
           std::ostream& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--password-stdin") {
      o.passwordStdin = true;
    } else if (a == "--access-password-stdin" && valued.size() > 2) {
      o.accessPasswordStdin = true;
    } else if (a == "--yes" && allowed.yes) {
      o.yes = true;
    } else if (a == "--unicode-text" && allowed.unicodeText) {
      o.unicodeText = true;
    } else if (a == "--full-schema" && allowed.fullSchema) {
      o.fullSchema = true;
    } else if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
      // A value is never an option: "--user --password-stdin" lacks the user name.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
        auto name = kValueNames.find(a);
        err << "选项 " << a << " 缺少值: 应给出" << (name == kValueNames.end() ? "它的值" : name->second) << "\n";
        return false;
      }
      o.values[a] = args[++i];
    } else {
      err << "未知的选项 " << a << "\n";
      return false;
    }
  }
  return true;
}

std::string Get(const Options& o, const std::string& key, const std::string& fallback = {}) {
  auto it = o.values.find(key);
  return it == o.values.end() ? fallback : it->second;
}

// Reads the passwords the options ask for, in their documented order.
bool ReadPasswords(Options& o, std::istream& in, std::ostream& err) {
  return (!o.passwordStdin || ReadPasswordLine(in, "--password-stdin", o.password, err)) &&
         (!o.accessPasswordStdin || ReadPasswordLine(in, "--access-password-stdin", o.accessPassword, err));
}

// The terminal line is redrawn a few times a second, not once per row: a big table would otherwise write
// megabytes of progress.
class ThrottledProgressWindows : public platform::ProgressWindows {
 public:
  explicit ThrottledProgressWindows(std::ostream& err) : terminal_(err) {}
  std::unique_ptr<platform::ProgressWindow> Show(const platform::ProgressOptions& options) override {
    return std::make_unique<Window>(terminal_.Show(options));
  }

 private:
  class Window : public platform::ProgressWindow {
   public:
    explicit Window(std::unique_ptr<platform::ProgressWindow> inner) : inner_(std::move(inner)) {}
    void SetCaption(int bar, const std::string& text) override { inner_->SetCaption(bar, text); }
    void SetRange(int bar, int maximum) override {
      Flush();
      inner_->SetRange(bar, maximum);
    }
    void Step(int bar, int by) override {
      if (pendingBar_ != 0 && pendingBar_ != bar) Flush();
      pendingBar_ = bar;
      pending_ += by;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_ >= std::chrono::milliseconds(200)) {
        last_ = now;
        Flush();
      }
    }
    int Position(int bar) const override { return inner_->Position(bar) + (bar == pendingBar_ ? pending_ : 0); }
    bool Showing() const override { return inner_->Showing(); }
    void Close() override {
      Flush();
      inner_->Close();
    }

   private:
    void Flush() {
      if (pending_) inner_->Step(pendingBar_, pending_);
      pending_ = 0;
      pendingBar_ = 0;
    }
    std::unique_ptr<platform::ProgressWindow> inner_;
    int pendingBar_ = 0;
    int pending_ = 0;
    std::chrono::steady_clock::time_point last_{};
  };
  platform::TerminalProgressWindows terminal_;
};

// The window's controls as the options fill them.
struct Run {
  MemoryMigrelloView view;
  platform::CountingEventPump events;
  std::unique_ptr<platform::Dialogs> dialogs;
  std::unique_ptr<platform::ProgressWindows> progress;
  std::unique_ptr<TMigrelloController> controller;

  Run(const Options& o, int direction, std::istream& in, std::ostream& err, bool interactive) {
    dialogs = std::make_unique<platform::TerminalDialogs>(in, err, interactive, o.yes);
    progress = std::make_unique<ThrottledProgressWindows>(err);
    controller = std::make_unique<TMigrelloController>(view, MigrelloPorts{dialogs.get(), &events, progress.get()});
    const std::string p = direction == 2 ? "2" : "1";
    const bool userLogin = o.values.count("--user") > 0;
    view.SetChecked("R" + p + "_01", !userLogin);
    view.SetChecked("R" + p + "_02", userLogin);
    view.SetText("CB" + p, Get(o, "--server", "(local)"));
    view.SetText("E" + p + "_01", Get(o, "--user", "sa"));
    view.SetText("E" + p + "_02", o.password);
    view.SetText(direction == 2 ? "Edit2" : "Edit1", Get(o, "--access"));
    const std::string database = Get(o, "--database");
    controller->SetPrograms({database}, {database}, 0);
    controller->SetUnicodeText(o.unicodeText);
    controller->SetFullSchema(o.fullSchema);
    if (auto format = ParseAccessFormat(Get(o, "--access-format", "embedded"))) controller->SetAccessFormat(*format);

    // The Access password as the window has it, unless given on standard input.
    if (o.accessPasswordStdin) {
      controller->SetAccessPassword(o.accessPassword);
    } else {
      TIniIo ini;
      ini.SetIniFilePath(db::EngineSettings::ExecutableDir() + "/param/Migrello.ini");
      controller->SetAccessPassword(ini.FileReady() ? ini.ReadString("DATABASE", "ACCESSPWD") : std::string());
    }
  }
};

bool Direction(const Options& o, int& direction, std::ostream& err) {
  const std::string d = Get(o, "--direction");
  if (d == "1" || d == "2") {
    direction = d[0] - '0';
    return true;
  }
  err << "--direction 必须是 1 (Access 导入 SqlServer) 或 2 (SqlServer 导入 Access)\n";
  return false;
}

bool Require(const Options& o, const std::vector<std::string>& keys, std::ostream& err) {
  for (const auto& k : keys)
    if (!o.values.count(k)) {
      err << "缺少选项 " << k << "\n";
      return false;
    }
  return true;
}

const std::vector<std::string> kValued = {"--direction", "--access",        "--server",
                                          "--database",  "--user", "--access-format"};

// --access-format: embedded or jet4, for direction 2 only.
bool CheckAccessFormat(const Options& o, int direction, std::ostream& err) {
  if (!o.values.count("--access-format")) return true;
  if (!ParseAccessFormat(Get(o, "--access-format"))) {
    err << "--access-format 必须是 embedded 或 jet4\n";
    return false;
  }
  if (direction != 2) {
    err << "--access-format 只用于 --direction 2 (SqlServer 导入 Access)\n";
    return false;
  }
  return true;
}

}  // namespace

bool ReadPasswordLine(std::istream& in, const std::string& option, std::string& password, std::ostream& err) {
  std::string line;
  if (!std::getline(in, line)) {
    err << option << ": 标准输入没有密码(没有读到一行)\n";
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    err << option << ": 标准输入的密码行是空的,不能用空密码\n";
    return false;
  }
  password = line;
  return true;
}

int ConvertCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options o;
  std::vector<std::string> valued = kValued;
  valued.push_back("--report");
  if (!Parse(args, valued, {.unicodeText = true, .fullSchema = true}, o, err)) return 1;
  if (o.help) {
    out << kConvertHelp;
    return 0;
  }
  int direction = 0;
  if (!Direction(o, direction, err) || !Require(o, {"--access", "--server", "--database"}, err) ||
      !CheckAccessFormat(o, direction, err))
    return 1;
  const std::string reportFile = Get(o, "--report");
  if (o.values.count("--report") && reportFile.empty()) {
    err << "--report 的文件名不能为空\n";
    return 1;
  }
  if (!ReadPasswords(o, in, err)) return 1;

  Run run(o, direction, in, err, false);
  Outcome outcome = run.controller->RunTransfer(direction);
  const TransferReport& report = run.controller->LastReport();
  const std::string details = ReportText(report);
  if (!details.empty()) err << details;
  for (const auto& t : report.tables)
    if (t.failed) out << "失败: " << t.table << ": " << t.failReason << "\n";
  if (!outcome.ran) return 1;  // refused before connecting; the message is already on standard error
  int code = !outcome.ok ? 1 : report.Clean() ? 0 : 2;
  if (!reportFile.empty()) {
    // A new report is the owner's only (it names tables and the engine's messages about their rows); a
    // file that is there keeps the mode its owner gave it.
    const int fd = ::open(reportFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    std::ofstream file(reportFile, std::ios::binary | std::ios::trunc);
    file << ReportCsv(report);
    file.close();
    if (!file) {
      err << "无法写入报告文件 " << reportFile << "\n";
      code = std::max(code, 2);
    }
  }
  out << outcome.message << "\n";
  return code;
}

int FormatCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err, bool interactive) {
  Options o;
  if (!Parse(args, kValued, {.yes = true}, o, err)) return 1;
  if (o.help) {
    out << kFormatHelp;
    return 0;
  }
  int direction = 0;
  if (!Direction(o, direction, err) || !CheckAccessFormat(o, direction, err)) return 1;
  if (!Require(o, direction == 1 ? std::vector<std::string>{"--database"} : std::vector<std::string>{"--access"}, err) ||
      !ReadPasswords(o, in, err))
    return 1;

  Run run(o, direction, in, err, interactive);
  Outcome outcome = direction == 1 ? run.controller->RunFormatSqlServer() : run.controller->RunFormatAccess();
  if (!outcome.ran) {
    if (outcome.message.empty()) err << "没有确认,什么都没有格式化\n";
    return 1;
  }
  if (!outcome.detail.empty()) err << outcome.detail << "\n";
  out << outcome.message << "\n";
  return outcome.ok ? 0 : 1;
}

int TestConnectionCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options o;
  if (!Parse(args, {"--server", "--user"}, {}, o, err)) return 1;
  if (o.help) {
    out << kTestHelp;
    return 0;
  }
  if (!ReadPasswords(o, in, err)) return 1;
  Run run(o, 1, in, err, false);
  Outcome outcome = run.controller->RunTest(1);
  out << outcome.message << "\n";
  return outcome.ok ? 0 : 1;
}

}  // namespace vt::tool
