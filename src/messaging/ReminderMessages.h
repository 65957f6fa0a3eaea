#pragma once
// What a reminder rule's due rows become: the HTML report of the e-mail run and the texts of the SMS run.

#include <cstddef>
#include <string>

namespace vt::db {
class Field;
class Query;
}  // namespace vt::db

namespace vt::messaging {

// A result value as the messages show it: empty for NULL, a date at midnight without its time.
std::string ReminderValueText(const db::Field& field);

// "系统提醒信息【name】(today)".
std::string ReminderMailSubject(const std::string& ruleName, const std::string& today);

// The HTML document listing the rows of the open query from its current row to the end: the rule's
// heading, then a table of the columns whose trimmed name equals one of the display items ("显示项目", the
// parts between its commas, compared without regard to letter case), in the result's order. Names and
// values are HTML-escaped, so a record's text cannot change the document; line breaks become <br>. `rows`
// (when given) gets the number of rows listed.
std::string ReminderMailDocument(const std::string& ruleName, db::Query& result,
                                 const std::string& displayItems, std::size_t* rows = nullptr);

// The SMS text of the query's current row: every "[column]" (the name as the result reports it) replaced
// by the row's value, empty for NULL; a placeholder naming no result column stays as written.
std::string FillReminderText(const std::string& text, db::Query& result);

}  // namespace vt::messaging
