/*
 * Builds the select statement for one reminder rule; opening it is left to the caller. Date rules
 * become date arithmetic written directly with column names, while number and free-condition rules
 * pass through the formula translator and have their item names replaced at the end. Both kinds
 * then take the permission scope, the select list and the order in the same way. The component's
 * date quote picks the dialect: "#" means Access, and anything else is treated as SQL Server.
 */
#include "messaging/ReminderQuery.h"

#include <cmath>
#include <cstdio>

#include "db/Variant.h"
#include "framework/Veltrane.h"
#include "metadata/FormulaTranslator.h"
#include "metadata/LunarDate.h"
#include "platform/Clock.h"
#include "text/Encoding.h"

namespace vt::messaging {
namespace {

using framework::TVeltrane;

// The text between "[B_key]" and "[E_key]" of an item text.
std::string ItemElement(const std::string& item, const std::string& key) {
  // A missing begin mark, or no end mark after it, gives an empty text, which callers cannot tell
  // from an empty element.
  const std::string begin = "[B_" + key + "]";
  const std::size_t start = item.find(begin);
  if (start == std::string::npos) return {};
  const std::size_t from = start + begin.size();
  const std::size_t end = item.find("[E_" + key + "]", from);
  return end == std::string::npos ? std::string() : item.substr(from, end - from);
}

// The anniversary conditions; {F} stands for the bracketed column, {N} for the days in advance. The item's
// date is moved into this year and into the next by the difference of the two years' 1 January, so the
// window runs across the year end; on SQL Server, where now carries a time of day, the last clause also
// takes today's anniversaries.
const char* kAccessAnniversary =
    "( ( ( ( ({F}+(CDate(Format(Date(),'yyyy')+\"-01-01\")-CDate(Format({F},'yyyy')+\"-01-01\"))) -Date() "
    "BETWEEN 0 AND {N} ) and( Format({F},'mm')+\"-\"+Format({F},'dd')<>\"01-01\" ) ) or ( ( "
    "({F}+(CDate(Format(Date(),'yyyy')+\"-01-01\")-CDate(Format({F},'yyyy')+\"-01-01\"))) -Date() BETWEEN 0 "
    "AND {N} ) and( Format({F},'mm')+\"-\"+Format({F},'dd')=\"01-01\" ) )  ) Or ( ( "
    "(({F}+(CDate(CStr(CInt(Format(Date(),'yyyy'))+1)+\"-01-01\")-CDate(Format({F},'yyyy')+\"-01-01\"))) "
    "-Date() BETWEEN 0 AND {N} ) and( Format({F},'mm')+\"-\"+Format({F},'dd')<>\"01-01\" ) ) or ( ( "
    "({F}+(CDate(CStr(CInt(Format(Date(),'yyyy'))+1)+\"-01-01\")-CDate(Format({F},'yyyy')+\"-01-01\"))) "
    "-Date() BETWEEN 0 AND {N} ) and( Format({F},'mm')+\"-\"+Format({F},'dd')=\"01-01\" ) )  ) )";

// Example with {N}=3 and a column of 1990-05-04: at 10:00 on 2023-05-02 the moved date 2023-05-04
// lies about 1.6 days ahead and matches. At 10:00 on 2023-05-04 the difference is about -0.4,
// outside the window, and only the month and day clause still takes the row. A column of
// 1990-01-02 matches on 2022-12-31 through the next-year clause.
const char* kSqlServerAnniversary =
    "( ( ({F} + CONVERT(DateTime, CONVERT(varchar(4), YEAR(GETDATE()))+ '-01-01') - CONVERT(DateTime, "
    "CONVERT(varchar(4), YEAR({F})) + '-01-01') - GETDATE() BETWEEN 0 AND {N}) ) Or ( ({F} + "
    "CONVERT(DateTime, CONVERT(varchar(4), YEAR(GETDATE())+1)+ '-01-01') - CONVERT(DateTime, "
    "CONVERT(varchar(4), YEAR({F})) + '-01-01') - GETDATE() BETWEEN 0 AND {N}) )  Or ( "
    "Month(GETDATE())=Month({F}) And Day(GETDATE())=Day({F}) ) )";

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& by) {
  return TVeltrane::ReplaceText(text, find, by, true);
}

// yyyy-MM-dd: the one date form both dialects read the same whatever the machine's short date format.
std::string IsoDate(const db::DateTime& date) { return date.ToText().substr(0, 10); }

// Days in advance of a date rule: a whole number, as the date arithmetic needs.
int WholeDays(const std::optional<double>& days) {
  // NULL counts as zero days, so the rule looks at today itself.
  const double n = days.value_or(0);
  // The limit keeps the cast to int in range, and NaN fails the first comparison. Negative whole
  // numbers pass.
  if (n != std::floor(n) || std::fabs(n) > 1e6)
    throw db::ConversionError("提前提醒天数 '" + ReminderNumberText(days) + "' 不是有效的整数");
  return static_cast<int>(n);
}

// Writes the condition for the three date types; the last branch takes whatever is not one of the
// first two, so the caller must pass no other type. The filter is added as it stands, without the
// translator, and must therefore already use column names.
std::string DateCondition(TVeltrane& component, const ReminderRule& rule) {
  const std::string d = component.SysDateQuote();
  const bool access = d == "#";
  const std::string f = TVeltrane::BracketName(rule.field);
  const int n = WholeDays(rule.daysAhead);
  const platform::CivilTime now = component.Clock().Now();
  const db::DateTime today = db::DateTime::FromParts(now.year, now.month, now.day);
  // The serial counts days, so month and year ends need no special care: 2024-01-30 plus 3 is
  // 2024-02-02.
  const db::DateTime ahead{today.serial + n};

  std::string condition;
  if (rule.type == kReminderDate) {
    // There is no lower bound, so overdue rows stay selected. With today 2024-05-01 and 3 days in
    // advance, every date up to 2024-05-04 is due.
    condition = f + "<=" + d + IsoDate(rule.lunar ? metadata::LunarDateValue(ahead) : ahead) + d;
  } else if (rule.type == kReminderAnniversary) {
    condition = access ? kAccessAnniversary : kSqlServerAnniversary;
    // The server's own date would be a solar one, so each call for it is replaced by today's lunar
    // date as a literal. This comes before {F} is filled in, so a column name cannot be altered by
    // it. The CDate( calls of the Access text do not match because their parentheses are not
    // empty.
    if (rule.lunar)
      condition =
          ReplaceAll(condition, access ? "Date()" : "GETDATE()", d + metadata::LunarDateText(today) + d);
    condition = ReplaceAll(ReplaceAll(condition, "{F}", f), "{N}", std::to_string(n));
  } else {
    const std::string t = d + (rule.lunar ? metadata::LunarDateText(ahead) : IsoDate(ahead)) + d;
    // True from the day the years are complete until that calendar year ends. With a value of 60,
    // no days in advance and a column of 1964-05-10, the row is not selected on 2024-05-09, is
    // selected from 2024-05-10 to 2024-12-31, and drops out in 2025 when the difference becomes
    // 61.
    condition = "( (Year(" + t + ")-Year(" + f + ")=" + ReminderNumberText(rule.value) + ")" +
                " And ( (Month(" + t + ")=Month(" + f + ") " + "And Day(" + t + ")>=Day(" + f +
                ")) OR (Month(" + t + ")>Month(" + f + ")) ) )";
  }
  // The inner parentheses hold the Or parts together before And is added. IsNULL differs by
  // dialect: Access tests the value, while SQL Server substitutes the second argument, so there
  // NULL is turned into 1901-01-01 and excluded by the comparison.
  condition = access ? "(" + condition + ") And (Not IsNULL(" + f + "))"
                     : "(" + condition + ") And (IsNULL(" + f + "," + d + "1901-01-01" + d + ")<>" + d +
                           "1901-01-01" + d + ")";
  if (!rule.filter.empty()) condition = "(" + condition + ") And (" + rule.filter + ")";
  return condition;
}

std::string Filtered(const std::string& condition, const std::string& filter) {
  return filter.empty() ? condition : "(" + condition + ") And (" + filter + ")";
}

}  // namespace

std::string FieldNameOfItem(const std::string& itemName, const std::vector<std::string>& items) {
  const std::string name = text::Trim(itemName);
  std::string result = itemName;
  for (const auto& item : items)
    if (text::Trim(ItemElement(item, "ITEMNAME")) == name) result = ItemElement(item, "FIELDNAME");
  return result;
}

std::string ItemNamesToFieldNames(const std::string& text, const std::vector<std::string>& items) {
  std::string result = text;
  for (const auto& item : items) {
    const std::string from = "[" + ItemElement(item, "ITEMNAME") + "]";
    if (result.find(from) != std::string::npos)
      result = ReplaceAll(result, from, "[" + ItemElement(item, "FIELDNAME") + "]");
  }
  return result;
}

std::string ReminderNumberText(const std::optional<double>& value) {
  if (!value) return "0";
  char buf[40];
  // Negative zero is written as plain 0. Fifteen digits hide binary rounding, so 0.1+0.2 gives
  // 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", *value == 0 ? 0.0 : *value);
  return buf;
}

std::string BuildReminderQuery(TVeltrane& component, const ReminderRule& rule,
                               const std::vector<std::string>& items, const std::string& selectList,
                               const std::string& orderBy, framework::TDataQueryCode* queryCode) {
  std::string condition;
  bool byItemNames = true;  // the statement is written with item names, to be turned into columns at the end
  if (rule.type == kReminderDate || rule.type == kReminderAnniversary || rule.type == kReminderYears) {
    condition = DateCondition(component, rule);
    byItemNames = false;
  } else if (rule.type == kReminderNumber) {
    // ReminderNumberText would write NULL as 0 and the rule would select the rows holding zero, so
    // a missing value is refused here.
    if (!rule.value) throw db::ConversionError("提醒数值为空,<数字型>提醒无法比较");
    const std::string f = TVeltrane::BracketName(rule.field);
    condition = Filtered(f + "=" + ReminderNumberText(rule.value), rule.filter);
    // The filter is translated together with the comparison; the NULL test is added afterwards and
    // does not pass through the translator.
    condition = metadata::TranslateFormula(component, condition, "", "");
    condition = component.SysDateQuote() == "#"
                    ? "(" + condition + ") And (Not IsNULL(" + f + "))"
                    : "(" + condition + ") And (IsNULL(" + f + ",-88888)<>-88888)";
  } else if (rule.type == kReminderQueryResult || rule.type == kReminderSqlStatement) {
    condition = metadata::TranslateFormula(component, Filtered(rule.condition, rule.filter), "", "");
  } else {
    // Leaves before the permission handler is called, so an unknown type has no side effects.
    return {};
  }

  if (component.OnPermissionScope) {
    std::string scope;
    component.OnPermissionScope(rule.table, queryCode, scope);
    // Both sides are parenthesised, so an Or inside the rule's own condition cannot reach past the
    // scope.
    if (!scope.empty()) condition = "(" + condition + ") And (" + scope + ")";
  }
  std::string statement =
      "select " + selectList + " from " + TVeltrane::BracketName(rule.table) + " where " + condition;
  if (const std::string order = text::Trim(orderBy); !order.empty()) statement += " Order by " + order;
  // The replacement covers the whole statement, including select list, scope and order. Date
  // statements skip it because their conditions are already written with columns.
  return byItemNames ? ItemNamesToFieldNames(statement, items) : statement;
}

}  // namespace vt::messaging
