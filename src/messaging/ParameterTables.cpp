/*
 * Fills the component's mail and SMS settings from one database row each. Both loaders take the
 * connection, build the select for the unit and hand it to a shared helper together with a
 * callback that composes the insert for a missing row. The helper leaves the query open on the
 * row, and the loader then copies the columns into the component. The mail loader goes on to read
 * three settings from the INI file.
 */
#include "messaging/ParameterTables.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "schema/Columns.h"

namespace vt::messaging {
namespace {

using framework::TVeltrane;

// Throws before the caller has built a query or changed the component, so the loaders can use the
// reference without testing it.
db::Connection& RequireConnection(TVeltrane& v) {
  if (!v.SysConnection()) throw db::DbError("没有数据库连接");
  return *v.SysConnection();
}

// A text as a string literal of the component's dialect.
std::string Literal(const TVeltrane& v, const std::string& text) {
  return TVeltrane::QuotedLiteral(text, v.SysStringQuote());
}

// The statement that selects the unit's row (or every row, the first one being used).
std::string UnitSelect(const TVeltrane& v, const std::string& table) {
  // The table name goes between the brackets unescaped, so it has to be a constant like the ones
  // passed below; the unit name is data and goes through Literal.
  std::string sql = "select * from [" + table + "]";
  if (v.MultiUnitMode) sql += " Where [所属单位] = " + Literal(v, v.CurrentUnit);
  return sql;
}

// A default the host configured in the INI file; empty when there is none (or no INI file yet).
std::string ConfiguredDefault(TVeltrane& v, const char* section, const char* key) {
  return v.IniFileReady() ? v.IniReadString(section, key) : std::string();
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // The comma depends on the text so far, not on the position: {"25","0"} gives "25,0", but a
  // leading empty part would lose its comma. An empty SQL value therefore has to arrive as a
  // quoted literal.
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// Opens the unit's row; when there is none, runs the insert and opens again so that the new row is read.
// A configured password goes into the new row through the row itself, never in the statement's text, so
// that no statement trace shows it.
void OpenUnitRow(db::Query& q, db::Connection& c, const std::function<std::string()>& defaultInsert,
                 const std::string& table, const char* passwordColumn, const std::string& password) {
  // The insert comes as a callback so that its INI reads and assignments happen only when no row
  // exists.
  q.Open();
  if (!q.Eof()) return;
  c.Execute(defaultInsert());
  q.Close();
  q.Open();
  // Still no row means that the insert did not produce one the select matches; stopping here keeps
  // the caller from reading fields of an empty result.
  if (q.Eof()) throw db::DbError("表“" + table + "”插入默认参数后仍读不到参数行");
  // Without a configured password the column keeps the empty text from the insert, and no edit is
  // needed.
  if (password.empty()) return;
  q.Edit();
  q.FieldByName(passwordColumn).SetValue(db::Variant(password));
  q.Post();
}

}  // namespace

void LoadSmtpParameters(TVeltrane& v) {
  db::Connection& c = RequireConnection(v);
  db::Query q(c);
  q.SetSql(UnitSelect(v, "邮件参数"));
  const std::string password = ConfiguredDefault(v, "EMAIL", "DefaultPassword");
  OpenUnitRow(
      q, c,
      [&] {
        const std::string sender = ConfiguredDefault(v, "EMAIL", "DefaultSenderAddress");
        std::vector<std::string> values;
        if (v.MultiUnitMode) values.push_back(Literal(v, v.CurrentUnit));
        // The order must match the column list below, with the unit in front in multi-unit mode.
        // The sender address serves as the account name too, and the password's place holds an
        // empty literal.
        values.insert(
            values.end(),
            {Literal(v, sender), Literal(v, sender), Literal(v, ""), Literal(v, "邮件采用名称"),
             Literal(v, ConfiguredDefault(v, "EMAIL", "DefaultSmtpHost")), Literal(v, "邮件显示名称"), "25",
             v.SysFalseLiteral(), v.SysFalseLiteral(), Literal(v, "")});
        return std::string("Insert Into [邮件参数](") + (v.MultiUnitMode ? "[所属单位]," : "") +
               "[发件电子邮箱],[邮箱帐户名称],[邮箱登录密码],[邮件中采用的名称],[SMTP服务器],[邮件显示名称],"
               "[服务器端口],[使用SSL/TLS传输],[是否需要登陆],[系统提醒_最后发件日期]) Values(" +
               Join(values) + ")";
      },
      "邮件参数", "邮箱登录密码", password);

  // Typed reads give empty text and false for NULL.
  v.Mail_SenderAddress = q.FieldByName("发件电子邮箱").AsString();
  v.Mail_AccountName = q.FieldByName("邮箱帐户名称").AsString();
  v.Mail_Password = q.FieldByName("邮箱登录密码").AsString();
  v.Mail_SmtpHost = q.FieldByName("SMTP服务器").AsString();
  v.Mail_DisplayName = q.FieldByName("邮件显示名称").AsString();
  const db::Field& port = q.FieldByName("服务器端口");
  // A NULL port becomes 25, the same port the default row gets.
  v.Mail_SmtpPort = port.IsNull() ? 25 : static_cast<std::int32_t>(port.AsInteger());
  v.Mail_UseSsl = q.FieldByName("使用SSL/TLS传输").AsBoolean();
  v.Mail_NeedLogin = q.FieldByName("是否需要登陆").AsBoolean();
  v.Mail_LastSendDate = q.FieldByName("系统提醒_最后发件日期").AsString();
  q.Close();

  // The row's values are assigned by now, so an INI error from here on leaves them in place.
  std::string charSet = v.IniReadString("EMAIL", "CharSet");
  if (charSet.empty()) {
    charSet = "gb2312";
    v.IniWriteString("EMAIL", "CharSet", charSet);
  }
  v.Mail_CharSet = charSet;
  const int mode = v.IniReadInteger("EMAIL", "SendMode");
  // 0 and 1 are kept; 2 or -1 becomes 1.
  v.Mail_SendMode = mode == 0 || mode == 1 ? mode : 1;
  const int times = v.IniReadInteger("EMAIL", "SendTimes");
  // A lower bound only: 999 becomes 1000, 5000 stays.
  v.Mail_SendTimes = times < 1000 ? 1000 : times;
}

void LoadSmsParameters(TVeltrane& v) {
  db::Connection& c = RequireConnection(v);
  // Older databases lack the reminder runs' last-send column.
  if (!schema::SysColumnExists(v, "短信参数", "系统提醒_最后发件日期"))
    schema::AddSysColumn(v, "短信参数", "系统提醒_最后发件日期", "vt_Note_SysWaring_LastSendDate", "字符型",
                         255, "");
  // The select comes after the column check, so that its "*" includes the column read at the end.
  db::Query q(c);
  q.SetSql(UnitSelect(v, "短信参数"));
  OpenUnitRow(
      q, c,
      [&] {
        // The defaults are stored in the component first and the literals are made from there. The
        // reads after OpenUnitRow replace them, but if the insert throws, they stay.
        v.Sms_GatewayAddresses = ConfiguredDefault(v, "SMS", "DefaultGatewayAddresses");
        v.Sms_UserName = ConfiguredDefault(v, "SMS", "DefaultUserName");
        v.Sms_Password = ConfiguredDefault(v, "SMS", "DefaultPassword");
        v.Sms_ProxyMode = kNoProxy;
        v.Sms_ProxyHost = ConfiguredDefault(v, "SMS", "DefaultProxyHost");
        v.Sms_ProxyPort = "1080";
        v.Sms_ProxyUser.clear();
        v.Sms_ProxyPassword.clear();
        std::vector<std::string> values;
        if (v.MultiUnitMode) values.push_back(Literal(v, v.CurrentUnit));
        // Holds the password's place among the values, so that they stay in step with the columns.
        const std::string noPassword;
        for (const std::string* s : std::initializer_list<const std::string*>{
                 &v.Sms_GatewayAddresses, &v.Sms_UserName, &noPassword, &v.Sms_ProxyMode, &v.Sms_ProxyHost,
                 &v.Sms_ProxyPort, &v.Sms_ProxyUser, &v.Sms_ProxyPassword})
          values.push_back(Literal(v, *s));
        return std::string("Insert Into [短信参数](") + (v.MultiUnitMode ? "[所属单位], " : "") +
               "[短信网关地址],[短信用户名],[短信密码],[代理模式],[代理主机],[代理端口],[代理用户名],["
               "代理密码]) "
               "Values(" +
               Join(values) + ")";
      },
      "短信参数", "短信密码", ConfiguredDefault(v, "SMS", "DefaultPassword"));

  v.Sms_GatewayAddresses = q.FieldByName("短信网关地址").AsString();
  v.Sms_UserName = q.FieldByName("短信用户名").AsString();
  v.Sms_Password = q.FieldByName("短信密码").AsString();
  const db::Field& proxyMode = q.FieldByName("代理模式");
  // Only NULL is replaced; an empty text in the row is taken over as it is.
  v.Sms_ProxyMode = proxyMode.IsNull() ? kNoProxy : proxyMode.AsString();
  v.Sms_ProxyHost = q.FieldByName("代理主机").AsString();
  v.Sms_ProxyPort = q.FieldByName("代理端口").AsString();
  v.Sms_ProxyUser = q.FieldByName("代理用户名").AsString();
  v.Sms_ProxyPassword = q.FieldByName("代理密码").AsString();
  v.Sms_LastSendDate = q.FieldByName("系统提醒_最后发件日期").AsString();
}

}  // namespace vt::messaging
