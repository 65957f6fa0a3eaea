/*
 * Turns the rows selected by a reminder statement into message text, either one HTML page for a
 * whole result or one filled template for a single row. Both paths format values through the same
 * helper, so NULLs and midnight dates read alike in mail and SMS. The page builder reads the query
 * to its end, while the template filler reads only the current row and leaves moving on to its
 * caller.
 */
#include "messaging/ReminderMessages.h"

#include <vector>

#include "db/Query.h"
#include "framework/Veltrane.h"
#include "text/Encoding.h"

namespace vt::messaging {
namespace {

using framework::TVeltrane;

// Works in a single pass, so the & of an entity just written is not escaped again. Quotes stay as
// they are because the results are placed between tags, not inside attribute values.
std::string HtmlEscaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const char kHead[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
    "<title>系统提醒信息</title></head><body>";
const char kTail[] = "</body></html>";

}  // namespace

std::string ReminderValueText(const db::Field& field) {
  if (field.IsNull()) return {};
  std::string text = field.AsString();
  // A full date and time has 19 characters, so 2024-05-01 00:00:00 is cut to 2024-05-01 while
  // 2024-05-01 08:30:00 keeps its time. The type test leaves text columns that merely look like
  // this alone.
  if (field.Value().type() == db::Variant::Type::DateTime && text.size() == 19 && text.ends_with(" 00:00:00"))
    text.resize(10);
  return text;
}

std::string ReminderMailSubject(const std::string& ruleName, const std::string& today) {
  return "系统提醒信息【" + ruleName + "】(" + today + ")";
}

std::string ReminderMailDocument(const std::string& ruleName, db::Query& result,
                                 const std::string& displayItems, std::size_t* rows) {
  const std::vector<std::string> shownNames = TVeltrane::SplitText(displayItems, ",");
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < result.FieldCount(); ++i) {
    const std::string name = text::Trim(result.FieldAt(i).Name());
    for (const auto& item : shownNames)
      if (text::EqualsNoCase(name, item)) {
        shown.push_back(i);
        // One match is enough: a display item listed twice must not show its column twice.
        break;
      }
  }

  std::string table = "<B><Font size=3>【" + HtmlEscaped(ruleName) + "】信息：<BR><BR></Font></B>";
  table += "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\"><tr>";
  for (std::size_t i : shown)
    table += "<td height=\"20\" nowrap bgcolor=\"#CCCCCC\"><div align=\"center\"><Font size=2><B>&nbsp;" +
             HtmlEscaped(text::Trim(result.FieldAt(i).Name())) + "&nbsp;</B></Font></div></td>";
  table += "</tr>";
  std::size_t listed = 0;
  for (; !result.Eof(); result.Next(), ++listed) {
    table += "<tr>";
    for (std::size_t i : shown)
      table += "<td height=\"20\"><div align=\"center\"><Font size=2>" +
               HtmlEscaped(ReminderValueText(result.FieldAt(i))) + "</Font></div></td>";
    table += "</tr>";
  }
  table += "</table>";
  if (rows) *rows = listed;
  // The pair has to go first, or "a\r\nb" would get two breaks instead of one. This runs after
  // escaping, so the inserted tags stay tags.
  for (const char* lineBreak : {"\r\n", "\r", "\n"})
    table = TVeltrane::ReplaceText(table, lineBreak, "<br>", true);
  return kHead + table + kTail;
}

std::string FillReminderText(const std::string& text, db::Query& result) {
  std::string filled = text;
  for (std::size_t i = 0; i < result.FieldCount(); ++i) {
    const db::Field& field = result.FieldAt(i);
    filled = TVeltrane::ReplaceText(filled, "[" + field.Name() + "]", ReminderValueText(field), true);
  }
  return filled;
}

}  // namespace vt::messaging
