/*
 * Carries out the daily e-mail and SMS runs and shows a single rule's statement on request. A run
 * first takes its channel's mark for the day, then reads all matching rules into memory, and for
 * each one builds the statement, opens it on a shared query and hands the due rows to the
 * channel's delivery step. Rules that cannot be opened or have nothing due are reported and passed
 * over, whereas errors while a statement is being built leave the run. The statement lookup shares
 * the reading and building steps but neither marks the day nor opens the result.
 */
#include "messaging/ReminderRuns.h"

#include <stdexcept>
#include <vector>

#include "db/Query.h"
#include "db/Variant.h"
#include "framework/DataQueryCode.h"
#include "framework/Veltrane.h"
#include "messaging/ReminderMessages.h"
#include "messaging/ReminderQuery.h"
#include "messaging/ReminderTimer.h"
#include "messaging/SendMail.h"
#include "messaging/Sms.h"
#include "metadata/ListQuery.h"
#include "metadata/TableDefinition.h"
#include "platform/EventPump.h"
#include "text/Encoding.h"

namespace vt::messaging {
namespace {

using framework::TVeltrane;

// A rule's row as read, before anything is converted: the rules are read whole first, so the run's own
// statements (definition loads, send-date records) never write while the rule table is being read.
struct RuleRow {
  std::string name, table, item, type, filter, queryCondition, sqlCondition, displayItems, recipients,
      numbers, text;
  // Kept unconverted, so an unreadable number raises only when its own rule's turn comes, not
  // while the table is being read.
  db::Variant lunar, value, daysAhead;
};

std::string Text(db::Query& q, const char* name) { return q.FieldByName(name).AsString(); }

// `where` is appended directly to the table name, so it must begin with a space; an empty one
// reads every rule. The two flags limit the reading to the channel's own columns, so the other
// channel's need not exist.
std::vector<RuleRow> ReadRules(TVeltrane& component, const std::string& where, bool email, bool sms) {
  db::Connection* connection = component.SysConnection();
  if (!connection) throw std::runtime_error("没有数据库连接");
  db::Query q(*connection);
  q.SetSql("select * from [数据表提醒]" + where);
  q.Open();
  std::vector<RuleRow> rules;
  for (; !q.Eof(); q.Next()) {
    RuleRow r;
    r.name = text::Trim(Text(q, "提醒名称"));
    r.table = text::Trim(Text(q, "数据表"));
    r.item = Text(q, "数据项目");
    r.type = Text(q, "提醒类型");
    r.filter = Text(q, "信息过滤条件");
    r.queryCondition = text::Trim(Text(q, "查询条件"));
    r.sqlCondition = text::Trim(Text(q, "SQL语句"));
    r.lunar = q.FieldByName("农历").Value();
    r.value = q.FieldByName("提醒数值").Value();
    r.daysAhead = q.FieldByName("提前提醒天数").Value();
    if (email) {
      r.displayItems = Text(q, "显示项目");
      r.recipients = text::Trim(Text(q, "邮箱地址"));
    }
    if (sms) {
      r.numbers = text::Trim(Text(q, "手机号码"));
      r.text = text::Trim(Text(q, "短信内容"));
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

// NULL stays distinct from 0, because a number rule refuses the one and compares with the other.
std::optional<double> Number(const db::Variant& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsDouble();
}

// The rule's statement: its table's definition and list query, then BuildReminderQuery. Empty for a rule
// type that selects nothing. A definition that cannot be loaded ends the run.
std::string Statement(TVeltrane& component, const RuleRow& row, db::Query& data,
                      framework::TDataQueryCode& code) {
  // The data query is lent to the definition loader, so the statement must be complete before
  // OpenDueRows puts the rule's rows on the same query.
  std::string tableText, physicalTable, failure;
  std::vector<std::string> items;
  if (!metadata::GetTableDefinition(component, data, row.table, tableText, &items, nullptr, physicalTable,
                                    metadata::SystemStructureUpgrade, &failure))
    throw std::runtime_error("提醒规则“" + row.name + "”: 数据表“" + row.table +
                             "”的定义读取失败: " + failure);
  const metadata::ListQuery list = metadata::BuildListQuery(component, row.table, items);
  ReminderRule rule;
  rule.name = row.name;
  rule.table = row.table;
  rule.type = row.type;
  rule.field = FieldNameOfItem(row.item, items);
  // A NULL flag means solar dates and is tested before the conversion.
  rule.lunar = !row.lunar.IsNull() && row.lunar.AsBool();
  rule.filter = text::Trim(ItemNamesToFieldNames(row.filter, items));
  rule.value = Number(row.value);
  rule.daysAhead = Number(row.daysAhead);
  // Only the column belonging to the type is used; for date and number rules the condition stays
  // empty. Unlike the filter, it keeps its item names, which BuildReminderQuery replaces after
  // translation.
  if (rule.type == kReminderQueryResult) rule.condition = row.queryCondition;
  if (rule.type == kReminderSqlStatement) rule.condition = row.sqlCondition;
  return BuildReminderQuery(component, rule, items, list.selectList, list.orderBy, &code);
}

// Runs the rule's statement on the data query; an empty text when it selected rows, else why not.
std::string OpenDueRows(const std::string& statement, db::Query& data) {
  if (statement.empty()) return "提醒类型无效";
  try {
    // The query may still be open from the previous rule or the definition load.
    data.Close();
    data.SetSort("");  // the rule's statement is read in its own order
    data.SetSql(statement);
    data.Open();
  } catch (const std::exception& e) {
    return std::string("语句出错: ") + e.what();  // the database refused it: the rule is skipped
  }
  // An empty answer leaves the query on its first due row, where delivery starts.
  return data.Eof() ? "无到期记录" : "";
}

// `deliver` gets the query standing on the first due row, may read it to the end, and has to
// report the outcome itself; only skipped rules are reported here. An exception from it ends the
// loop, and the remaining rules are not run.
template <class Deliver>
void RunRules(TVeltrane& component, const std::vector<RuleRow>& rules, const ReminderRuleReport& report,
              Deliver deliver) {
  framework::TDataQueryCode code;
  code.ForReminderRun = true;
  // Callers have gone through ReadRules, which raises when there is no connection, so the pointer
  // can be dereferenced.
  db::Query data(*component.SysConnection());
  for (const RuleRow& row : rules) {
    const std::string skipped = OpenDueRows(Statement(component, row, data, code), data);
    if (!skipped.empty()) {
      if (report) report(row.name, 0, skipped);
    } else {
      deliver(row, data);
    }
    // Pending events get their turn after each rule, skipped ones included, so a long run does not
    // hold them up until its end.
    component.Events().ProcessMessages();
  }
}

// The doubled quote is the empty text literal, giving [address]<>'' when the quote is an
// apostrophe. A NULL address fails this comparison too, so such rules are left out.
std::string RuleWhere(TVeltrane& component, const char* flag, const char* address) {
  const std::string q = component.SysStringQuote();
  return std::string(" where ([") + flag + "]=" + component.SysTrueLiteral() + ") And ([" + address + "]<>" +
         q + q + ")";
}

}  // namespace

void RunEmailReminders(TVeltrane& component, const ReminderRuleReport& report) {
  // A refused mark ends the run before any rule is read, and nothing is reported.
  if (!MarkReminderDay(component, ReminderChannel::Email)) return;
  const auto rules = ReadRules(component, RuleWhere(component, "自动发送提醒邮件", "邮箱地址"), true, false);
  // Taken once, so every subject carries the same date even if the run passes midnight.
  const std::string today = ReminderToday(component);
  RunRules(component, rules, report, [&](const RuleRow& rule, db::Query& data) {
    std::size_t rows = 0;
    MailRequest mail;
    mail.recipients = rule.recipients;
    mail.subject = ReminderMailSubject(rule.name, today);
    // Reads the query to its end and fills `rows` for the report below.
    mail.body = ReminderMailDocument(rule.name, data, rule.displayItems, &rows);
    mail.bodyMode = "网页模式";
    mail.recordSendDate = true;
    const MailOutcome outcome = SendMailWithReason(component, mail);  // a failed send does not stop the run
    if (report)
      report(rule.name, rows,
             std::to_string(outcome.code) + (outcome.reason.empty() ? "" : " " + outcome.reason));
  });
}

void RunSmsReminders(TVeltrane& component, const ReminderRuleReport& report) {
  if (!MarkReminderDay(component, ReminderChannel::Sms)) return;
  const auto rules = ReadRules(component, RuleWhere(component, "自动发送提醒短信", "手机号码"), false, true);
  RunRules(component, rules, report, [&](const RuleRow& rule, db::Query& data) {
    // Checked only after the statement selected rows: a rule with an empty text and nothing due is
    // reported as having no due rows instead. The zero given here stands even though rows were
    // selected.
    if (rule.text.empty()) {
      if (report) report(rule.name, 0, "短信内容为空");
      return;
    }
    std::size_t rows = 0, sent = 0;
    std::string failure;
    // `rows` counts each text tried and `sent` those taken for every number. With three rows of
    // which the second is refused, the result reads 2/3 followed by that reason.
    for (; !data.Eof(); data.Next(), ++rows) {
      // Fresh lists for each row, so nothing from the previous text is carried over.
      std::vector<std::string> first, second;
      SmsSendReport outcome;
      // An error of SendSms ends the run; a text the gateway did not take for every number only counts
      // as not sent, and the first reason is told.
      if (SendSms(component, rule.numbers, FillReminderText(rule.text, data), MSDP_SEND_PLAIN, "", "", first,
                  second, &outcome))
        ++sent;
      else if (failure.empty())
        failure = outcome.reason;
    }
    if (report)
      report(rule.name, rows,
             "已发送 " + std::to_string(sent) + "/" + std::to_string(rows) + (failure.empty() ? "" : " " + failure));
  });
}

// Reads the rules without a condition, so those switched off for both channels can be shown as
// well. With duplicate names the first one read is used.
std::optional<std::string> ReminderRuleStatement(TVeltrane& component, const std::string& name) {
  for (const RuleRow& row : ReadRules(component, "", false, false)) {
    if (row.name != text::Trim(name)) continue;
    framework::TDataQueryCode code;
    // Set as in the runs, so a permission handler is given the same flag and can add the same
    // scope.
    code.ForReminderRun = true;
    db::Query data(*component.SysConnection());
    return Statement(component, row, data, code);
  }
  return std::nullopt;
}

// Each function holds its own copy of `report`, so the caller's may go away before the timer
// fires.
ReminderRuns DailyReminderRuns(const ReminderRuleReport& report) {
  return {[report](TVeltrane& v) { RunEmailReminders(v, report); },
          [report](TVeltrane& v) { RunSmsReminders(v, report); }};
}

}  // namespace vt::messaging
