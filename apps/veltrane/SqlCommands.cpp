// veltrane sql, create-access, server create, server add-login.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "Cli.h"
#include "Commands.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "framework/ServiceCli.h"
#include "text/Encoding.h"
#include "text/Pinyin.h"
#include "tool/Commands.h"

namespace vt::cli {

namespace {

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Show(const db::Variant& v) {
  using T = db::Variant::Type;
  switch (v.type()) {
    case T::Null: return "\\N";
    case T::Bool: return *v.get<bool>() ? "true" : "false";
    case T::DateTime: {
      int y, mo, d, h, mi, s, ms;
      v.get<db::DateTime>()->ToParts(y, mo, d, h, mi, s, ms);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
      // Milliseconds only when there are any, so whole seconds print as they always have.
      if (ms != 0) std::snprintf(buf + 19, sizeof buf - 19, ".%03d", ms);
      return buf;
    }
    case T::Bytes: {
      static const char* hex = "0123456789abcdef";
      std::string out = "0x";
      for (auto b : *v.get<db::Bytes>()) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out;
    }
    default: return Escape(v.AsText());
  }
}

bool ReturnsRows(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  return text::EqualsNoCase(sql.substr(i, 6), "select") &&
         (i + 6 == sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + 6])));
}

int Sql(const Args& args, std::ostream& out, std::ostream& err) {
  if (WantsHelp(args)) {
    out << "用法: veltrane sql --connection CONNSTR|- [--kinds] STATEMENT...\n"
           "  --connection -  从标准输入的第一行读连接字符串(密码就不会出现在进程列表里)。\n"
           "  在一个连接上依次执行各语句。返回行的语句先输出列名(用 --kinds 时再输出一行字段类型),\n"
           "  然后每行一条记录,字段之间用 TAB 分隔,空值为 \\N。\n"
           "  全部成功时退出码为 0;某条语句失败时在标准错误输出引擎的消息并以 1 退出。\n";
    return 0;
  }
  std::string connection;
  bool kinds = false;
  Args statements;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--connection") {
      if (!OptionValue(args, i, "sql", "连接字符串", connection, err)) return 1;
    } else if (args[i] == "--kinds") kinds = true;
    else if (args[i].rfind("--", 0) == 0) {
      err << "sql: 未知的选项 " << args[i] << "\n";
      return 1;
    } else statements.push_back(args[i]);
  }
  if (connection.empty()) {
    err << "sql: 缺少 --connection 连接字符串\n";
    return 1;
  }
  try {
    connection = framework::ConnectionOptionValue(connection, std::cin);
  } catch (const std::exception& e) {
    err << "sql: " << e.what() << "\n";
    return 1;
  }
  db::Connection con;
  con.SetConnectionString(connection);
  try {
    con.Open();
    for (const auto& sql : statements) {
      if (!ReturnsRows(sql)) {
        con.Execute(sql);
        continue;
      }
      db::Query q(con);
      q.SetSql(sql);
      q.Open();
      for (std::size_t i = 0; i < q.FieldCount(); ++i) out << (i ? "\t" : "") << Escape(q.FieldAt(i).Name());
      out << "\n";
      if (kinds) {
        for (std::size_t i = 0; i < q.FieldCount(); ++i) out << (i ? "\t" : "") << q.FieldAt(i).KindName();
        out << "\n";
      }
      for (; !q.Eof(); q.Next()) {
        for (std::size_t i = 0; i < q.FieldCount(); ++i) out << (i ? "\t" : "") << Show(q.FieldAt(i).Value());
        out << "\n";
      }
    }
  } catch (const std::exception& e) {
    out.flush();
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

int CreateAccess(const Args& args, std::ostream& out, std::ostream& err) {
  if (WantsHelp(args)) {
    out << "用法: veltrane create-access FILE [--password-stdin]\n"
           "  新建一个空的内置 Access 数据库文件;--password-stdin 从标准输入读取数据库密码。\n";
    return 0;
  }
  std::string file, password;
  bool withPassword = false;
  for (const auto& a : args) {
    if (a == "--password-stdin") withPassword = true;
    else if (a.rfind("--", 0) == 0) {
      err << "create-access: 未知的选项 " << a << "\n";
      return 1;
    } else if (file.empty()) file = a;
    else {
      err << "create-access: 只能指定一个文件\n";
      return 1;
    }
  }
  if (file.empty()) {
    err << "create-access: 缺少文件名\n";
    return 1;
  }
  if (withPassword && !tool::ReadPasswordLine(std::cin, "--password-stdin", password, err)) return 1;
  try {
    db::engines::CreateAccessDatabase(file, password);
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

int ServerCreate(const Args& args, std::ostream& out, std::ostream& err) {
  if (WantsHelp(args)) {
    out << "用法: veltrane server create NAME\n"
           "  在 Engines.ini 的 Root 文件夹下新建一个内置 SQL Server 服务器(含 master 和 pubs 数据库)。\n";
    return 0;
  }
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
    err << "server create: 需要且只需要一个服务器名称\n";
    return 1;
  }
  try {
    db::engines::CreateSqlServer(db::DefaultEngineSettings()->sqlServerRoot, args[0]);
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

int ServerAddLogin(const Args& args, std::ostream& out, std::ostream& err) {
  if (WantsHelp(args)) {
    out << "用法: veltrane server add-login NAME --user USER --password-stdin\n"
           "  给内置 SQL Server 服务器添加一个 SQL 登录名,密码从标准输入读取(不能为空)。\n"
           "  登录名已存在时替换它的密码,并在标准输出说明。\n";
    return 0;
  }
  std::string server, user;
  bool passwordStdin = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--user") {
      if (!OptionValue(args, i, "server add-login", "登录名", user, err)) return 1;
    } else if (args[i] == "--password-stdin") passwordStdin = true;
    else if (args[i].rfind("--", 0) == 0) {
      err << "server add-login: 未知的选项 " << args[i] << "\n";
      return 1;
    } else if (server.empty()) server = args[i];
    else {
      err << "server add-login: 只能指定一个服务器\n";
      return 1;
    }
  }
  if (server.empty() || text::Trim(user).empty() || !passwordStdin) {
    err << "server add-login: 需要服务器名称、--user 和 --password-stdin\n";
    return 1;
  }
  std::string password;
  if (!tool::ReadPasswordLine(std::cin, "--password-stdin", password, err)) return 1;
  try {
    if (db::engines::AddSqlLogin(db::DefaultEngineSettings()->sqlServerRoot, server, user, password))
      out << "登录名 '" << text::Trim(user) << "' 已存在,已替换它的密码\n";
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

int Pinyin(const Args& args, std::ostream& out, std::ostream& err) {
  if (WantsHelp(args)) {
    out << "用法: veltrane pinyin TEXT\n"
           "  输出文字的拼音首字母(与 SQL Server 函数 dbo.VT_TOPY_SHORT 相同):重庆市 → CQS。\n";
    return 0;
  }
  if (args.size() != 1) {
    err << "pinyin: 需要且只需要一段文字\n";
    return 1;
  }
  out << text::PinyinInitials(args[0]) << "\n";
  return 0;
}

}  // namespace

int PinyinCommand(const Args& a, std::ostream& o, std::ostream& e) { return Pinyin(a, o, e); }

int SqlCommand(const Args& a, std::ostream& o, std::ostream& e) { return Sql(a, o, e); }
int CreateAccessCommand(const Args& a, std::ostream& o, std::ostream& e) { return CreateAccess(a, o, e); }
int ServerCreateCommand(const Args& a, std::ostream& o, std::ostream& e) { return ServerCreate(a, o, e); }
int ServerAddLoginCommand(const Args& a, std::ostream& o, std::ostream& e) { return ServerAddLogin(a, o, e); }

}  // namespace vt::cli
