/*
 * Holds the command table of `veltrane schema` and runs the chosen entry. RunSchemaCommand matches
 * the first word against the table from Subcommands and passes the remaining words to that entry's
 * handler. The handler declares its options on an ArgReader, creates a session on the same reader
 * and calls RunWith, which parses, starts the session, runs the body and turns an exception into
 * exit code 1. The variables bound to options are filled during that parse, so only the body may
 * read them.
 */
#include "schema/SchemaCli.h"

#include <functional>
#include <stdexcept>

#include "db/Connection.h"
#include "framework/ServiceCli.h"
#include "framework/Veltrane.h"
#include "platform/Progress.h"
#include "schema/ChangeDetection.h"
#include "schema/Columns.h"
#include "schema/Dictionary.h"
#include "schema/SupportObjects.h"
#include "schema/Upgrade.h"
#include "schema/VT.h"

namespace vt::schema {
namespace {

using framework::ArgReader;
using framework::ServiceSession;
using framework::TVeltrane;

// The labels for the commands that go through the component's DDL builder, add-typed-column and
// fill-default. The list below serves add-column and fill-nulls, which work on the component
// itself: it has OLE型 but lacks 浮点型, 图片型 and 附件型. The two are not interchangeable.
const char kBuilderLabels[] = "数据类型: 字符型 备注型 整数型 数字型 浮点型 货币型 日期型 布尔型 图片型 附件型\n";
const char kItemLabels[] = "数据类型: 字符型 备注型 整数型 数字型 货币型 日期型 布尔型 OLE型\n";

// One row of the command table. RunSchemaCommand passes `usage` back into `run` as the last
// argument, so a handler gets its own help text without capturing anything. `name` and `summary`
// point at string literals, while `usage` is a string because it is joined from several pieces.
struct Sub {
  const char* name;
  const char* summary;
  std::string usage;
  std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&, const std::string&)> run;
};

// Gives the printed words true and false; a bool sent straight to the stream would print 1 or 0 by
// default.
const char* Bool(bool b) { return b ? "true" : "false"; }

// Parses the words, starts the session and runs `body`; a raised error is the message and exit 1.
int RunWith(ArgReader& reader, ServiceSession& session, const std::vector<std::string>& args,
            std::ostream& out, std::ostream& err, bool needsConnection,
            const std::function<void(TVeltrane&)>& body) {
  // A code from Parse ends the command at this point, before a session is started or a database is
  // touched.
  if (auto code = reader.Parse(args, out, err)) return *code;
  try {
    // This can be tested only after the parse has read the connection option. Throwing inside the
    // try sends the message through the same catch as every other failure.
    if (needsConnection && !session.HasConnection())
      throw std::runtime_error("缺少 --connection(数据库连接字符串)");
    // Long work (the dictionary restructuring) shows its progress line on the error stream.
    platform::TerminalProgressWindows progress(err);
    framework::VeltranePorts ports;
    // The progress object lives in this call and is lent by pointer, so the component must not
    // show progress after RunWith has returned.
    ports.progress = &progress;
    TVeltrane& component = session.Start(ports);
    // The component's DDL builder works on its connection and dialect, as the settings loader points it.
    component.VT().Sys_ADOConnection = component.Sys_AdoConnection();
    component.VT().DialectCode = component.DialectLetter();
    body(component);
    // Zero means that the body returned, not that the operation did its work. A command that
    // prints false or a nonzero result code still exits with 0.
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}

// Accepts the text only when the whole of it is a number. "50" uses both characters and gives 50,
// while "50x" uses two of three and is refused. The sign is not checked, so "-1" passes through to
// the caller.
int LengthArgument(const std::string& text) {
  std::size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(text, &used);
  } catch (const std::exception&) {
    // stoi throws for text without digits and for values outside the range of int. Zero used
    // characters sends both cases to the error below, where the message quotes the user's text.
    used = 0;
  }
  if (used == 0 || used != text.size()) throw std::runtime_error("长度必须是整数: " + text);
  return n;
}

// Builds the table anew on each call. Its order is also the order in which the overview lists the
// commands.
std::vector<Sub> Subcommands() {
  // The help on the shared options is appended to each command's own text, so a change to it
  // reaches all of them.
  const std::string shared = ServiceSession::kOptionsHelp;
  return {
      {"create-table", "建立带 ID 主键和审计列的表",
       "用法: veltrane schema create-table [公共选项] TABLE\n"
       "建立表 TABLE,含自动编号主键 ID 和 AddDateTime、AddOperator、LastModDateTime、LastModOperator;\n"
       "表已存在或建立失败时输出 false。\n" +
           shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         // The reader comes first because the session is constructed on it, and both must exist
         // before RunWith parses. The vector is still empty when RunWith is called. The body may
         // index words[0] because Positional asks for exactly one word.
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::vector<std::string> words;
         reader.Positional(&words, 1, 1);
         return RunWith(reader, session, args, out, err, true,
                        [&](TVeltrane& c) { out << Bool(CreateAuditedTable(c.VT(), words[0])) << "\n"; });
       }},
      {"add-typed-column", "按数据类型给表加列(TVT)并填入默认值",
       "用法: veltrane schema add-typed-column [公共选项] TABLE COLUMN LABEL LENGTH DEFAULT\n"
       "按数据类型 LABEL 给表加列,长度 LENGTH(0 为 50),默认值 DEFAULT,并把默认值填入已有的行。\n"
       "整数型的默认值 \"自动编号\" 建立自动编号主键; 日期型可用 <当前日期时间>、<当前日期>、<当前时间>。\n" +
           std::string(kBuilderLabels) + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::vector<std::string> w;
         reader.Positional(&w, 5, 5);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // The length is converted while the arguments are evaluated, so a bad number raises
           // before AddTypedColumn is entered and no column is added.
           out << Bool(AddTypedColumn(c.VT(), w[0], w[1], w[2], LengthArgument(w[3]), w[4])) << "\n";
         });
       }},
      {"fill-default", "把列的所有行(或筛选的行)设成一个值(TVT)",
       "用法: veltrane schema fill-default [公共选项] [--filter COND] TABLE COLUMN LABEL VALUE\n"
       "把列设为 VALUE; 有 --filter 时只改满足条件 COND(SQL 条件,原样发送)的行。\n" +
           std::string(kBuilderLabels) + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::string filter;
         std::vector<std::string> w;
         // Without --filter the string stays empty, and FillColumnDefault receives it like that.
         reader.Value("--filter", &filter).Positional(&w, 4, 4);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           out << Bool(FillColumnDefault(c.VT(), w[0], w[1], w[2], w[3], filter)) << "\n";
         });
       }},
      {"column-exists", "表中是否有这一列",
       "用法: veltrane schema column-exists [公共选项] TABLE COLUMN\n"
       "输出 true 或 false; [表].[列] 和 [列] 都按列名查找。\n" +
           shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::vector<std::string> w;
         reader.Positional(&w, 2, 2);
         return RunWith(reader, session, args, out, err, true,
                        [&](TVeltrane& c) { out << Bool(SysColumnExists(c, w[0], w[1])) << "\n"; });
       }},
      {"add-column", "按数据类型给表加一列并填充空值",
       "用法: veltrane schema add-column [公共选项] [--length N] [--default TEXT] [--constraint NAME]\n"
       "                                TABLE COLUMN LABEL\n"
       "加列并把已有行的空值设为默认值。输出结果码: 0 已加列, 1 表不存在, 2 列已存在, 3 "
       "语句失败或类型未知。\n"
       "SQL Server 上默认值约束名为 VT_ + NAME(没有 NAME 时 VT_ + 表 + _ + 列),括号换成 _。\n" +
           std::string(kItemLabels) + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         // These start values are what AddSysColumn receives when an option is left out: length 0,
         // an empty default and an empty constraint name.
         int length = 0;
         std::string defaultText, constraint;
         std::vector<std::string> w;
         reader.Int("--length", &length).Value("--default", &defaultText).Value("--constraint", &constraint);
         reader.Positional(&w, 3, 3);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // The result code is printed as text and does not become the exit code: a column that
           // exists already prints 2, and the process still ends with 0. In the call the
           // constraint name stands before the type label, unlike the order on the command line.
           out << AddSysColumn(c, w[0], w[1], constraint, w[2], length, defaultText) << "\n";
         });
       }},
      {"fill-nulls", "把列的空值设为默认值",
       "用法: veltrane schema fill-nulls [公共选项] [--default TEXT] [--filter COND] TABLE COLUMN LABEL\n"
       "把列为空的行设为 TEXT; 有 --filter 时改满足条件 COND(SQL 条件,原样发送)的行。\n"
       "输出结果码: 0 完成, 1 表不存在, 2 列不存在, 3 语句失败或类型未知。\n" +
           std::string(kItemLabels) + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::string defaultText, filter;
         std::vector<std::string> w;
         reader.Value("--default", &defaultText).Value("--filter", &filter).Positional(&w, 3, 3);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // FillColumnNulls takes its connection and database class as separate arguments. Here
           // both come from the component, so they describe the same database.
           out << FillColumnNulls(c, c.Sys_AdoConnection(), c.Sys_DatabaseClass(), w[0], w[1], w[2],
                                  defaultText, filter)
               << "\n";
         });
       }},
      {"install-procedures", "在 master 中安装备份和恢复过程(SQL Server)",
       "用法: veltrane schema install-procedures [公共选项] --database DB\n"
       "在连接所在服务器的 master 数据库中建立缺少的 VT_BACKUP_CMD、VT_GetDbPath、VT_RestoreDb、\n"
       "VT_RESTORE_CMD(已有的不改),每建立一个输出它的名字。Access 数据库上什么也不做。\n" +
           shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::string database;
         reader.Value("--database", &database);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // InstallBackupRestoreProcedures answers an empty database name with an empty list.
           // Without this test, a forgotten option would end with no output and exit code 0.
           if (database.empty()) throw std::runtime_error("缺少 --database(工作数据库的名称)");
           c.DatabaseName = database;
           // Only newly created objects are listed. No output can mean that all four were there,
           // that the database is Access, or that master could not be opened.
           for (const auto& name : InstallBackupRestoreProcedures(c)) out << name << "\n";
         });
       }},
      {"upgrade-due", "结构升级是否到期",
       "用法: veltrane schema upgrade-due --ini FILE [--exe FILE] [公共选项]\n"
       "比较 INI 文件 [STRUCTURE] CHANGEDATE 的日期和程序文件的最后修改日期,输出 true 或 false;\n"
       "没有或无效的日期写成 2000-01-01。--exe 指定比较的程序文件(默认是正在运行的程序)。\n" +
           shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         std::string exe;
         reader.Value("--exe", &exe);
         // The one command that passes false for needsConnection: it compares a date in the INI
         // file with a file date and runs without --connection.
         return RunWith(reader, session, args, out, err, false,
                        [&](TVeltrane& c) { out << Bool(StructureUpgradeDue(c, exe)) << "\n"; });
       }},
      {"upgrade", "系统表结构升级",
       "用法: veltrane schema upgrade --ini FILE [--force] [--classified-dictionary] [--exe FILE] [公共选项]\n"
       "把套件数据库的系统表升级到本版本的结构: 补上缺少的列和系统表, 转换数据, 在 SQL Server 上安装\n"
       "VT_TOPY_SHORT。只在到期时执行(程序文件的修改日期不早于 INI 文件 [STRUCTURE] CHANGEDATE);\n"
       "--force 总是执行,并先给每张表加上 IMPORT_TAG 和 IMPORT_STAG 列。执行了输出 \"结构升级已执行\",\n"
       "未到期输出 \"结构升级未到期\"。进度显示在标准错误上。旧格式的 [数据表子表] 改名为\n"
       "数据表子表_旧_<年月日时分秒> 保留,能对上的列复制到新表,并各输出一行说明。\n"
       "  --classified-dictionary  使用三级数据字典: 缺少 VT_DATADICT_CLASS 时建表并转换旧的 [数据字典]\n"
       "  --exe FILE               比较修改日期的程序文件(默认是正在运行的程序)\n" + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         bool force = false, classified = false;
         std::string exe;
         reader.Flag("--force", &force).Flag("--classified-dictionary", &classified).Value("--exe", &exe);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // The choice travels on the component, not as an argument, so it has to be set before
           // the upgrade starts.
           c.UseClassifiedDictionary = classified;
           // What was set aside is told also when a later step ends the run.
           std::vector<std::string> notes;
           bool ran = false;
           try {
             ran = UpgradeSystemStructure(c, force, exe, &notes);
           } catch (const std::exception&) {
             for (const std::string& note : notes) out << note << "\n";
             // Rethrows the same exception, so RunWith still writes its message to the error
             // stream and returns 1 after the notes have gone to the output.
             throw;
           }
           for (const std::string& note : notes) out << note << "\n";
           // An upgrade that is not due counts as a normal outcome with exit code 0. Scripts have
           // to tell the two apart by the printed line.
           out << (ran ? "结构升级已执行" : "结构升级未到期") << "\n";
         });
       }},
      {"restructure-dictionary", "把旧的树形数据字典转换成三级字典",
       "用法: veltrane schema restructure-dictionary [公共选项]\n"
       "把旧的树形数据字典 [数据字典] 转换成三级字典 VT_DATADICT_GROUP/CLASS/ITEM(先清空这三张表),\n"
       "所有顶级条目归入默认组 \"通用类型组\",并改写 [数据表项目].[相关字典]; 完成后输出\n"
       "\"字典结构升级完成\"。进度显示在标准错误上。再次运行会再一次给 [相关字典] 加上前缀。\n"
       "整个转换在一个事务中: 缺少要用的表时什么也不改; 有一条语句失败就撤销全部改动,\n"
       "输出该语句和原因,退出码 1。\n" + shared,
       [](const auto& args, auto& out, auto& err, const std::string& usage) {
         ArgReader reader(usage);
         ServiceSession session(reader);
         return RunWith(reader, session, args, out, err, true, [&](TVeltrane& c) {
           // Raises on any failure, so the line after it is printed only when the conversion has
           // been committed.
           RestructureDataDictionary(c);
           out << "字典结构升级完成\n";
         });
       }},
  };
}

std::string Overview(const std::vector<Sub>& subs) {
  std::string s = "用法: veltrane schema 子命令 [选项...] 参数...\n表和列的结构服务。子命令:\n";
  for (const auto& sub : subs) {
    std::string name = sub.name;
    // Pads the names to a column of 20: "upgrade" has 7 characters and gets 13 blanks.
    // "restructure-dictionary" has 22 and gets a single blank; the test also keeps the unsigned
    // subtraction from wrapping round.
    s += "  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') + sub.summary + "\n";
  }
  return s + "每个子命令都可以加 --help 查看说明。\n";
}

}  // namespace

int RunSchemaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::vector<Sub> subs = Subcommands();
  // Help that was asked for goes to the output with code 0. A call without words is an error, so
  // the same text goes to the error stream with code 1.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << Overview(subs);
    return args.empty() ? 1 : 0;
  }
  for (const auto& sub : subs) {
    if (args[0] != sub.name) continue;
    // The command's own name is dropped, so the handler's reader sees only options and positional
    // words, including a --help for this command.
    return sub.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err, sub.usage);
  }
  err << "未知的 schema 子命令: " << args[0] << "\n" << Overview(subs);
  return 1;
}

}  // namespace vt::schema
