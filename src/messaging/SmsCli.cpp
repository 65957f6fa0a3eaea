/*
 * Runs one SMS send from the command line: it parses the options, loads the gateway parameters
 * from the database, calls SendSms and prints the results. Results go to out, while reasons and
 * usage errors go to err, so a script can read the output alone.
 */
#include "messaging/SmsCli.h"

#include <exception>

#include "framework/ServiceCli.h"
#include "framework/Veltrane.h"
#include "messaging/ParameterTables.h"
#include "messaging/Sms.h"

namespace vt::messaging {

namespace {

const char kUsage[] =
    "用法: veltrane sms send --connection CONNSTR|- --numbers TEXT --text TEXT [--flag N] [--extra1 T]\n"
    "                        [--extra2 T] [--gateway-library FILE] [--dialect D] [--ini FILE] [--unit NAME]\n"
    "用数据库 [短信参数] 表中的网关参数把一条短信发给每个号码。输出 true(每个号码都已发出)或 false\n"
    "(原因显示在标准错误上),\n"
    "然后每个网关接受的号码一行 \"1<TAB>号码:消息编号\",每个被拒绝的号码一行 \"2<TAB>号码:状态\"。\n"
    "  --connection       数据库连接字符串; - 表示从标准输入的第一行读取\n"
    "  --numbers          手机号码,用 , ; ，；或空格隔开\n"
    "  --text             短信内容\n"
    "  --flag             发送标志: 101 普通发送(默认), 102 要求状态报告\n"
    "  --extra1           附加文字 1: 显示给收信人的发送号码(空: 网关自己的)\n"
    "  --extra2           附加文字 2: SMPP 服务类型(空: 网关默认)\n"
    "  --gateway-library  短信网关客户端库(默认: 程序旁的 libmsdp.so)\n"
    "  --unit             多单位模式下读取这个单位的参数\n";

}  // namespace

int RunSmsSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string numbers, text, extra1, extra2, library;
  int flag = MSDP_SEND_PLAIN;
  framework::ArgReader reader(kUsage);
  reader.Value("--numbers", &numbers)
      .Value("--text", &text)
      .Int("--flag", &flag)
      .Value("--extra1", &extra1)
      .Value("--extra2", &extra2)
      .Value("--gateway-library", &library);
  // Created before Parse because the session takes the reader and its own options, such as
  // --connection, must be known by then.
  framework::ServiceSession session(reader);
  // A value here means parsing already settled the outcome, and it becomes the exit code.
  if (auto code = reader.Parse(args, out, err)) return *code;
  // Checked in this order, and only the first missing value is reported.
  for (const auto& [value, message] : {std::pair{&numbers, "缺少 --numbers(手机号码)"},
                                       std::pair{&text, "缺少 --text(短信内容)"}}) {
    if (value->empty()) {
      err << message << "\n" << kUsage;
      return 1;
    }
  }
  if (!session.HasConnection()) {
    err << "缺少 --connection: 短信网关参数从数据库的 [短信参数] 表读取\n" << kUsage;
    return 1;
  }
  try {
    framework::TVeltrane& component = session.Start();
    LoadSmsParameters(component);
    // Set after loading so that the option has the last word. Left empty, it makes SendSms use
    // libmsdp.so beside the executable.
    component.Sms_GatewayLibrary = library;
    std::vector<std::string> first, second;
    SmsSendReport report;
    const bool sent = SendSms(component, numbers, text, flag, extra1, extra2, first, second, &report);
    out << (sent ? "true" : "false") << "\n";
    if (!sent) err << report.reason << "\n";
    for (const auto& line : first) out << "1\t" << line << "\n";
    for (const auto& line : second) out << "2\t" << line << "\n";
    // The exit code is 0 even when "false" was printed; a script must read the first output line
    // to learn whether every number was served. Missing options and exceptions give 1.
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}

}  // namespace vt::messaging
