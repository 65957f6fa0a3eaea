#include "Cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Error.h"
#include "messaging/MailCli.h"
#include "messaging/RemindCli.h"
#include "messaging/SmsCli.h"
#include "metadata/DefinitionCli.h"
#include "metadata/FormulaCli.h"
#include "platform/Clock.h"
#include "platform/ShortDate.h"
#include "schema/SchemaCli.h"
#include "settings/SettingsCli.h"
#include "settings/SettingsLoader.h"

namespace vt::cli {

namespace {

// The reminder commands load the host's settings with the settings loader, a layer above messaging.
int RemindCommand(const Args& args, std::ostream& out, std::ostream& err) {
  return messaging::RunRemindCommand(args, out, err,
                                     [](framework::TVeltrane& v) { settings::vt_Sys_GetDefineParam(v); });
}

// Commands of two words ("server create") are matched before one-word ones.
const Command kCommands[] = {
    {"sql", "在一个连接上执行 SQL 语句并输出结果", SqlCommand},
    {"create-access", "新建空的内置 Access 数据库", CreateAccessCommand},
    {"server create", "新建内置 SQL Server 服务器", ServerCreateCommand},
    {"server add-login", "给内置 SQL Server 服务器添加登录名", ServerAddLoginCommand},
    {"translate", "把公式翻译成 Access 或 SQL Server 的 SQL", metadata::RunTranslateCommand},
    {"lunar", "输出公历日期对应的农历日期", metadata::RunLunarCommand},
    {"pinyin", "输出中文文字的拼音首字母", PinyinCommand},
    {"test-connection", "测试能否连上 SQL Server 服务器(数据库 pubs)", TestConnectionCommand},
    {"convert", "把整个数据库从 Access 导入 SQL Server 或反过来", ConvertCommand},
    {"format", "格式化导入目的数据库(删除所有数据表的行)", FormatCommand},
    {"sms send", "用数据库中的短信参数经短信网关发送短信", messaging::RunSmsSendCommand},
    {"schema", "表和列的结构服务(veltrane schema --help 列出子命令)", schema::RunSchemaCommand},
    {"definition", "读取数据表的定义(属性文本)", metadata::RunDefinitionCommand},
    {"list-query", "按数据表的定义生成列表查询语句", metadata::RunListQueryCommand},
    {"mail send", "按邮件参数发送一封邮件,输出结果代码 0/1/2", messaging::RunMailSendCommand},
    {"mail mime-type", "输出文件扩展名对应的媒体类型", messaging::RunMailMimeTypeCommand},
    {"settings load", "载入组件的全部设置(INI 文件与参数表)并输出", settings::RunSettingsLoadCommand},
    {"settings window-profile", "载入、记下并输出窗口显示方案", settings::RunWindowProfileCommand},
    {"remind", "运行到期提醒(邮件、短信)或实时提醒定时器(veltrane remind --help 列出子命令)", RemindCommand},
};

void Usage(std::ostream& out) {
  out << "用法: veltrane [--engines FILE] [--now \"YYYY-MM-DD HH:MM:SS\"] [--trace-sql FILE]\n"
         "                [--short-date-format FMT] 命令 [选项...]\n"
         "\n全局选项:\n"
         "  --engines FILE     使用另一个 Engines.ini(默认是程序旁的 param/Engines.ini)\n"
         "  --now TIME         固定时钟,内置引擎的 Date()、Now()、GETDATE() 都读它\n"
         "  --trace-sql FILE   把发送的每条语句追加到文件,一条一行(语句中的回车、换行、反斜杠写成 \\r \\n \\\\)\n"
         "  --short-date-format FMT\n"
         "                     固定系统短日期格式(VCL 字母,如 yyyy-MM-dd、yyyy/M/d),默认取区域设置\n"
         "\n命令:\n";
  for (const auto& c : kCommands) {
    const std::size_t width = std::string(c.name).size();
    out << "  " << c.name << std::string(width < 24 ? 24 - width : 2, ' ') << c.summary << "\n";
  }
  out << "\n每个命令都可以加 --help 查看说明。\n";
}

// The sub-commands of a command group ("server"): help when asked, else what was not understood.
int GroupUsage(const std::string& group, const Args& rest, std::ostream& out, std::ostream& err) {
  const bool help = WantsHelp(rest) && (rest.empty() || rest[0].rfind("--", 0) == 0 || rest[0] == "-h");
  std::ostream& to = help ? out : err;
  if (!help) to << (rest.empty() ? "缺少 " + group + " 的子命令" : "未知的子命令 " + group + " " + rest[0]) << "\n";
  to << "用法: veltrane " << group << " 子命令 [选项...]\n\n子命令:\n";
  for (const auto& c : kCommands) {
    const std::string name = c.name;
    if (name.rfind(group + " ", 0) != 0) continue;
    to << "  " << name << std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') << c.summary << "\n";
  }
  to << "\n每个子命令都可以加 --help 查看说明。\n";
  return help ? 0 : 1;
}

// Every statement sent on any connection goes to the trace file.
std::unique_ptr<std::ofstream> g_trace;

// One statement per line: line breaks and backslashes inside it are escaped.
std::string TraceLine(const std::string& sql) {
  std::string line;
  line.reserve(sql.size());
  for (char c : sql) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\r')
      line += "\\r";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  return line;
}

// A short date format must have a year, a month and a day.
bool UsableDateFormat(const std::string& format) {
  platform::CivilTime probe{2026, 11, 25, 0, 0, 0, 0};
  platform::CivilTime back;
  return platform::ParseDate(platform::FormatDate(probe, format), format, back) && back.year == 2026 &&
         back.month == 11 && back.day == 25;
}

}  // namespace

bool WantsHelp(const Args& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

bool OptionValue(const Args& args, std::size_t& i, const char* command, const char* what, std::string& value,
                 std::ostream& err) {
  // A value is never an option: "--connection --kinds" lacks the connection string.
  if (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1] != "--")) {
    err << command << ": 选项 " << args[i] << " 缺少值: 应给出" << what << "\n";
    return false;
  }
  value = args[++i];
  return true;
}

int Main(const Args& argv, std::ostream& out, std::ostream& err) {
  std::size_t i = 0;
  static platform::FixedClock fixedClock({});
  for (; i < argv.size() && argv[i].rfind("--", 0) == 0; ++i) {
    const std::string& o = argv[i];
    if (o == "--help" || o == "-h") {
      Usage(out);
      return 0;
    }
    if (i + 1 >= argv.size()) {
      err << "选项 " << o << " 缺少值\n";
      return 1;
    }
    const std::string& v = argv[++i];
    if (o == "--engines") {
      try {
        db::SetDefaultEngineSettings(std::make_shared<db::EngineSettings>(db::EngineSettings::Load(v, false)));
      } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
      }
    } else if (o == "--now") {
      platform::CivilTime t;
      if (!platform::FixedClock::Parse(v, t)) {
        err << "--now 的时间无效,应为 \"YYYY-MM-DD HH:MM:SS\": " << v << "\n";
        return 1;
      }
      fixedClock.Set(t);
      platform::SetProcessClock(&fixedClock);
    } else if (o == "--trace-sql") {
      // The trace holds every value sent: a new file is the owner's only. A file that is there keeps the
      // mode its owner gave it.
      const int fd = ::open(v.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
      g_trace = std::make_unique<std::ofstream>(v, std::ios::app | std::ios::binary);
      if (!*g_trace) {
        err << "无法打开语句跟踪文件 " << v << "\n";
        return 1;
      }
      // A statement whose trace line cannot be written is not sent: the trace would silently miss it.
      db::SetDefaultTrace([v](const std::string& sql) {
        *g_trace << TraceLine(sql) << "\n";
        g_trace->flush();
        if (!*g_trace) throw db::DbError("无法写入语句跟踪文件 " + v);
      });
    } else if (o == "--short-date-format") {
      if (!UsableDateFormat(v)) {
        err << "--short-date-format 的格式无效,应含年、月、日(如 yyyy-MM-dd、yyyy/M/d): " << v << "\n";
        return 1;
      }
      platform::SetFixedShortDateFormat(v);
    } else {
      err << "未知的全局选项 " << o << "\n";
      Usage(err);
      return 1;
    }
  }
  if (i >= argv.size()) {
    Usage(err);
    return 1;
  }
  for (const auto& c : kCommands) {
    std::string name = c.name;
    auto space = name.find(' ');
    bool match = space == std::string::npos
                     ? argv[i] == name
                     : argv[i] == name.substr(0, space) && i + 1 < argv.size() && argv[i + 1] == name.substr(space + 1);
    if (!match) continue;
    Args rest(argv.begin() + static_cast<long>(i + (space == std::string::npos ? 1 : 2)), argv.end());
    return c.run(rest, out, err);
  }
  for (const auto& c : kCommands) {
    const std::string name = c.name;
    if (name.rfind(argv[i] + " ", 0) == 0)
      return GroupUsage(argv[i], Args(argv.begin() + static_cast<long>(i + 1), argv.end()), out, err);
  }
  err << "未知的命令 " << argv[i] << "\n";
  Usage(err);
  return 1;
}

}  // namespace vt::cli
