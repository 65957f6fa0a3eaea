/*
 * Runs the "remind" command of the program: it picks the subcommand, parses its options, starts a
 * component on the given database and prints the results. The query subcommand only prints a
 * rule's statement, email and sms each make one run, and watch keeps running until a signal
 * arrives. The watch timer is a manual one, fired by a loop that waits for the signal and the
 * interval in the same call, so timer work and shutdown never overlap.
 */
#include "messaging/RemindCli.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>

#include "framework/ServiceCli.h"
#include "framework/Veltrane.h"
#include "messaging/ReminderRuns.h"
#include "messaging/ReminderTimer.h"
#include "platform/Application.h"
#include "platform/Timer.h"

namespace vt::messaging {
namespace {

using framework::TVeltrane;

const char kGroupUsage[] =
    "用法: veltrane remind 子命令 [选项...]\n"
    "按 [数据表提醒] 中的规则发送到期提醒。\n\n子命令:\n"
    "  email   运行一次邮件提醒(每个工作站每天一次)\n"
    "  sms     运行一次短信提醒(每个工作站每天一次)\n"
    "  query   输出一条规则的查询语句,不发送,不作标记\n"
    "  watch   按设置的间隔运行实时提醒定时器,直到收到 SIGTERM 或 SIGINT\n\n"
    "每个子命令都可以加 --help 查看说明。\n";

// Appended to the usage text of each of the four subcommands, so a change here shows in all of
// them.
const char kServiceOptions[] =
    "  --connection  数据库连接字符串; - 表示从标准输入的第一行读取\n"
    "  --ini         组件的 INI 文件(记录每天运行的标记 [WARING] LastEmailDate / LastNoteDate)\n"
    "  --dialect     access 或 sqlserver(默认按连接的提供者)\n"
    "  --operator    当前操作员\n"
    "  --unit        多单位模式下的当前单位\n";

std::string EmailUsage() {
  return std::string(
             "用法: veltrane remind email --connection CONNSTR|- --ini FILE [--ca-file FILE] [--dialect D]\n"
             "                            [--operator NAME] [--unit NAME]\n"
             "载入设置,运行一次邮件提醒: 每条到期的规则把到期记录做成网页邮件发给规则的邮箱地址。\n"
             "每条规则输出一行 \"名称<TAB>行数<TAB>结果\"(结果是发信结果代码 0/1/2 及原因,或跳过的原因)。\n"
             "今天已经运行过(本工作站或其他工作站)就什么都不发送。\n"
             "  --ca-file     校验邮件服务器证书用的 CA 证书文件(默认: 系统的证书)\n") +
         kServiceOptions;
}
std::string SmsUsage() {
  return std::string(
             "用法: veltrane remind sms --connection CONNSTR|- --ini FILE [--gateway-library FILE] "
             "[--dialect D]\n"
             "                          [--operator NAME] [--unit NAME]\n"
             "载入设置,运行一次短信提醒: 每条到期记录按规则的短信内容填入字段值后发一条短信。\n"
             "每条规则输出一行 \"名称<TAB>行数<TAB>结果\"。今天已经运行过就什么都不发送。\n"
             "  --gateway-library  短信网关客户端库(默认: 程序旁的 libmsdp.so)\n") +
         kServiceOptions;
}
std::string QueryUsage() {
  return std::string(
             "用法: veltrane remind query --connection CONNSTR|- --rule NAME [--ini FILE] [--dialect D]\n"
             "                            [--operator NAME] [--unit NAME]\n"
             "输出名为 NAME 的提醒规则按当前日期生成的查询语句;不发送,不作标记。\n"
             "  --rule        规则的提醒名称\n") +
         kServiceOptions;
}
std::string WatchUsage() {
  return std::string(
             "用法: veltrane remind watch --connection CONNSTR|- --ini FILE [--ca-file FILE]\n"
             "                            [--gateway-library FILE] [--dialect D] [--operator NAME] [--unit "
             "NAME]\n"
             "载入设置,按 [WARING] RealTimeInterval 的间隔运行实时提醒定时器(IsAutoEmailOnRealTime、\n"
             "IsAutoNoteOnRealTime 决定发邮件还是短信,每天各一次),供服务管理器使用。收到 SIGTERM 或\n"
             "SIGINT 时做完正在运行的提醒后退出,退出码 0。每条规则的结果写到标准错误。\n") +
         kServiceOptions;
}

// A host on the command line: a failed definition load never restarts the program.
struct CliHost {
  platform::HeadlessApplication application;
  platform::ManualTimerFactory timers;
  CliHost() { application.SetSpawnOnRestart(false); }
  framework::VeltranePorts Ports() {
    framework::VeltranePorts ports;
    ports.application = &application;
    ports.timers = &timers;
    return ports;
  }
};

// The returned callback keeps a reference to the stream, which must outlive it. Each line is
// flushed, so a reader at the other end of a pipe sees a rule's result as soon as it is reported.
ReminderRuleReport LinePrinter(std::ostream& to) {
  return [&to](const std::string& name, std::size_t rows, const std::string& result) {
    to << name << "\t" << rows << "\t" << result << "\n" << std::flush;
  };
}

int RunCommand(const std::string& sub, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const HostSettingsLoader& loadSettings) {
  const bool email = sub == "email", sms = sub == "sms", query = sub == "query";
  std::string caFile, library, rule;
  // The last branch can only mean watch, because the caller lets just the four known names
  // through.
  framework::ArgReader reader(email ? EmailUsage() : sms ? SmsUsage() : query ? QueryUsage() : WatchUsage());
  if (email || sub == "watch") reader.Value("--ca-file", &caFile);
  if (sms || sub == "watch") reader.Value("--gateway-library", &library);
  if (query) reader.Value("--rule", &rule);
  framework::ServiceSession session(reader);
  // A value from Parse ends the command with that exit code; an empty one means to go on.
  if (auto code = reader.Parse(args, out, err)) return *code;
  if (!session.HasConnection()) {
    err << "缺少 --connection: 提醒规则在数据库的 [数据表提醒] 表中\n" << reader.Usage();
    return 1;
  }
  if (query && rule.empty()) {
    err << "缺少 --rule(规则的提醒名称)\n" << reader.Usage();
    return 1;
  }
  CliHost host;
  try {
    TVeltrane& component = session.Start(host.Ports());
    // Handled ahead of the INI check and the settings load, which is why query works without
    // --ini.
    if (query) {
      const std::optional<std::string> statement = ReminderRuleStatement(component, rule);
      if (!statement) {
        err << "没有名为“" << rule << "”的提醒规则\n";
        return 1;
      }
      out << *statement << "\n";
      return 0;
    }
    if (component.Ini_IniFilePath().empty()) {
      err << "缺少 --ini: 每天运行一次的标记记在组件的 INI 文件中\n" << reader.Usage();
      return 1;
    }
    loadSettings(component);
    // Set after loadSettings so that the command line overrides the loaded value; without the
    // option the loaded value stays.
    if (!caFile.empty()) component.Mail_CaFile = caFile;
    if (!library.empty()) component.Sms_GatewayLibrary = library;
    if (sub == "watch") {
      const ReminderRuleReport report = LinePrinter(err);
      InstallReminderTimer(component, DailyReminderRuns(report));
      // Intervals are in milliseconds and at least one second: 200 becomes 1000, 60000 stays.
      component.ReminderTimer().SetInterval(std::max(component.RealTimeInterval, 1000));
      component.ReminderTimer().SetEnabled(true);
      // front() needs a timer to exist already, so this follows the calls that set up the
      // component's timer. The loop fires this one timer only.
      return WatchReminderTimer(*host.timers.created().front(), err);
    }
    const std::string today = ReminderToday(component);
    // References to the component's own fields, so the comparison has to come before the run,
    // which may change them.
    const std::string& workstationMark = email ? component.LastEmailDate : component.LastNoteDate;
    const std::string& databaseMark = email ? component.Mail_LastSendDate : component.Sms_LastSendDate;
    // This block only prints a notice and does not return. If both marks hold today's date, the
    // message names this workstation.
    if (workstationMark == today || databaseMark == today) {
      err << (workstationMark == today ? "本工作站" : "有工作站") << "今天(" << today << ")已经运行过"
          << (email ? "邮件" : "短信") << "提醒,这次不再发送\n";
    }
    if (email)
      RunEmailReminders(component, LinePrinter(out));
    else
      RunSmsReminders(component, LinePrinter(out));
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}

}  // namespace

// Blocks both signals first: sigtimedwait collects a pending signal, whereas an unblocked one
// would take its default action and end the process at once. The mask applies to the calling
// thread and is not restored on return.
int WatchReminderTimer(platform::ManualTimer& timer, std::ostream& err) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  err << "实时提醒已启动,间隔 " << timer.Interval() << " 毫秒\n" << std::flush;
  for (;;) {
    // Read anew in each round, so an interval changed during a run counts from the next wait. The
    // minimum of 1 prevents a zero wait that would spin.
    const int ms = std::max(timer.Interval(), 1);
    // Splits the milliseconds because the nanosecond part must stay below one second: 1500 gives 1
    // s and 500000000 ns.
    timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    const int signal = sigtimedwait(&stop, nullptr, &wait);
    if (signal == SIGTERM || signal == SIGINT) break;
    // EAGAIN means the time ran out and EINTR that another signal's handler interrupted the wait,
    // which then starts over in full without firing. Other errors leave the loop, as they would
    // otherwise repeat endlessly.
    if (signal < 0 && errno != EAGAIN && errno != EINTR) break;
    // Fires on this thread between two waits. A stop signal that arrives meanwhile stays pending
    // and is picked up by the next wait, so a run in progress finishes first.
    if (signal < 0 && errno == EAGAIN) timer.Fire();
  }
  err << "实时提醒已停止\n" << std::flush;
  return 0;
}

int RunRemindCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const HostSettingsLoader& loadSettings) {
  // No arguments give an empty name, which matches no subcommand and ends in the error below. A
  // matched name proves that args has a first element to skip.
  const std::string sub = args.empty() ? "" : args[0];
  if (sub == "email" || sub == "sms" || sub == "query" || sub == "watch")
    return RunCommand(sub, std::vector<std::string>(args.begin() + 1, args.end()), out, err, loadSettings);
  if (sub == "--help" || sub == "-h") {
    out << kGroupUsage;
    return 0;
  }
  // Requested help goes to the output stream with code 0, while the same text after a mistake goes
  // to the error stream with code 1.
  err << (sub.empty() ? "缺少 remind 的子命令" : "未知的子命令 remind " + sub) << "\n" << kGroupUsage;
  return 1;
}

}  // namespace vt::messaging
