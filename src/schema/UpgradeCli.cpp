/*
 * Runs the dictionary conversion as a console command. RunRestructureDictionaryCommand builds an
 * argument reader and a session on it, then gives RunWithComponent the work as a body. That helper
 * parses the words, insists on a connection, starts the component with its progress on `err`, and
 * turns an exception into a message and exit code 1.
 */
#include "schema/UpgradeCli.h"

#include <exception>

#include "framework/ServiceCli.h"
#include "framework/Veltrane.h"
#include "platform/Progress.h"
#include "schema/Dictionary.h"

namespace vt::schema {
namespace {

const char kSharedOptions[] =
    "  --connection CONNSTR  数据库的连接字符串(- 表示从标准输入的第一行读)\n"
    "  --dialect D           access 或 sqlserver(默认按连接的 Provider)\n"
    "  --ini FILE            组件的 INI 文件\n"
    "  --operator NAME       写进 AddOperator/LastModOperator 的操作员\n"
    "  --unit NAME           多单位模式下的当前单位\n";

const std::string kRestructureUsage = std::string(
    "用法: veltrane schema restructure-dictionary --connection CONNSTR [--operator NAME] [...]\n"
    "把旧的树形数据字典 [数据字典] 转换成三级字典 VT_DATADICT_GROUP/CLASS/ITEM(先清空这三张表),\n"
    "所有顶级条目归入默认组 \"通用类型组\",并改写 [数据表项目].[相关字典]。进度显示在标准错误上。\n"
    "注意: 再次运行会再一次给 [相关字典] 加上前缀。\n") + kSharedOptions;

// The component on the command's options, its progress on `err`; 1 after a message on a usage error.
template <typename Body>
int RunWithComponent(const std::string& usage, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err, framework::ArgReader& reader, framework::ServiceSession& session,
                     Body body) {
  // A code from Parse ends the command at once and becomes its exit code. The connection can be
  // asked for only after this, since the options are not read before.
  if (auto code = reader.Parse(args, out, err)) return *code;
  if (!session.HasConnection()) {
    err << "缺少 --connection\n" << usage;
    return 1;
  }
  platform::TerminalProgressWindows progress(err);
  framework::VeltranePorts ports;
  ports.progress = &progress;
  try {
    body(session.Start(ports));
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunRestructureDictionaryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  framework::ArgReader reader(kRestructureUsage);
  framework::ServiceSession session(reader);
  return RunWithComponent(kRestructureUsage, args, out, err, reader, session, [&](framework::TVeltrane& v) {
    RestructureDataDictionary(v);
    // Reached only when the conversion returned without raising; after an exception
    // RunWithComponent prints the message instead, so this line on `out` means success.
    out << "字典结构升级完成\n";
  });
}

}  // namespace vt::schema
