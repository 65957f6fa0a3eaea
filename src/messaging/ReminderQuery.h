#pragma once
// Reminder rules of the table "数据表提醒": the statement that selects a rule's due rows, shared by the
// e-mail and the SMS reminder runs.

#include <optional>
#include <string>
#include <vector>

namespace vt::framework {
class TVeltrane;
class TDataQueryCode;
}  // namespace vt::framework

namespace vt::messaging {

// The six rule types, compared as exact texts; any other type selects nothing.
inline constexpr const char* kReminderDate = "<日期型-年月日>提醒";
inline constexpr const char* kReminderAnniversary = "<日期型-月日>提醒";
inline constexpr const char* kReminderYears = "<日期型-年份>提醒";
inline constexpr const char* kReminderNumber = "<数字型>提醒";
inline constexpr const char* kReminderQueryResult = "<查询结果>提醒";
inline constexpr const char* kReminderSqlStatement = "<SQL语句>提醒";

// One rule as the runs read it from its row.
struct ReminderRule {
  std::string name;                 // 提醒名称, trimmed
  std::string table;                // 数据表, trimmed
  std::string type;                 // 提醒类型
  std::string field;                // the column of 数据项目 (FieldNameOfItem)
  bool lunar = false;               // 农历: the column holds lunar dates
  std::string filter;               // 信息过滤条件 with item names turned into column names, trimmed
  std::optional<double> value;      // 提醒数值; nullopt for NULL
  std::optional<double> daysAhead;  // 提前提醒天数; nullopt for NULL
  std::string condition;            // 查询条件 or SQL语句 (the one of the type), trimmed
};

// The column of an item: the FIELDNAME of the last item text whose trimmed ITEMNAME equals the trimmed
// name (case-sensitive); the name itself when none does.
std::string FieldNameOfItem(const std::string& itemName, const std::vector<std::string>& items);

// Every "[item name]" in the text turned into "[column name]", item after item in list order.
std::string ItemNamesToFieldNames(const std::string& text, const std::vector<std::string>& items);

// A rule number as the statements write it: at most 15 significant digits, no trailing zeros; "0" for NULL.
std::string ReminderNumberText(const std::optional<double>& value);

// The statement of one rule in the component's dialect, with the component's clock as today and
// OnPermissionScope (given queryCode) adding its condition; empty for a rule type that selects nothing.
// Dates are written yyyy-MM-dd, which both dialects read whatever the system's short date format.
// selectList and orderBy are those of the table's list query. Raises db::ConversionError when a date rule's
// days in advance are not a whole number or a number rule has no value; translator and handler errors
// propagate.
std::string BuildReminderQuery(framework::TVeltrane& component, const ReminderRule& rule,
                               const std::vector<std::string>& items, const std::string& selectList,
                               const std::string& orderBy, framework::TDataQueryCode* queryCode);

}  // namespace vt::messaging
