#include "tool/Schema.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <regex>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/FieldKind.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "text/Encoding.h"

namespace vt::tool {

using framework::TVeltrane;
using text::Trim;

std::string FieldTypeLabel(const std::string& name) {
  static const struct {
    const char* members;
    const char* label;
  } kGroups[] = {
      {"/TIntegerField/TBCDField/TAutoIncField/TLargeintField/TFloatField/TSmallintField/货币型/数字型/", "数字型"},
      {"/TDateTimeField/时间型/日期型/", "时间型"},
      {"/TBooleanField/布尔型/是否型/", "布尔型"},
      {"/TBlobField/OLE型/", "OLE型"},
      {"/TWideStringField/TMemoField/TStringField/TBytesField/TVarBytesField/文本型/", "文本型"},
  };
  const std::string wrapped = "/" + text::AsciiLower(Trim(name)) + "/";
  for (const auto& g : kGroups)
    if (text::AsciiLower(g.members).find(wrapped) != std::string::npos) return g.label;
  return "文本型";
}

std::string ConstraintName(const std::string& database, const std::string& table, const std::string& column) {
  std::string n = "VT_" + Trim(database) + "_" + Trim(table) + "_" + Trim(column);
  n = TVeltrane::ReplaceText(n, "(", "_", true);
  return TVeltrane::ReplaceText(n, ")", "_", true);
}

bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (text::EqualsNoCase(n, name)) return true;
  return false;
}

std::string CreateTableStatement(int direction, const std::string& table) {
  const std::string t = Trim(table);
  if (direction == 1)
    return "CREATE TABLE " + TVeltrane::BracketName(t) + "([ID] Bigint IDENTITY NOT NULL CONSTRAINT " +
           TVeltrane::BracketName("VT_" + t + "_ID") + " PRIMARY KEY)";
  return "CREATE TABLE " + TVeltrane::BracketName(t) + "([ID] Counter PRIMARY KEY)";
}

std::string AddColumnStatement(int direction, const std::string& database, const std::string& table,
                               const std::string& column, const std::string& kind, bool unicodeText,
                               int precision, int scale, int textLength) {
  const std::string c = Trim(column);
  const std::string k = text::AsciiUpper(kind);
  const std::string label = FieldTypeLabel(kind);
  // A 64-bit integer loses digits past 2^53 in a double; binary data cannot go into a text column.
  const bool largeint = k == "TLARGEINTFIELD";
  const bool binary = k == "TBYTESFIELD" || k == "TVARBYTESFIELD";
  // Money keeps four digits after the point and 19 in all; Jet's Decimal holds at most 28 digits.
  const bool decimal = k == "TBCDFIELD" && (scale > 4 || precision > 19);
  const int digits = std::min(precision, direction == 1 ? 38 : 28);
  const std::string decimalType =
      "(" + std::to_string(digits) + "," + std::to_string(std::min(scale, digits)) + ")";
  // The type part follows the column's name inside its brackets: "] money …".
  std::string part;
  if (direction == 1) {
    const std::string n = " CONSTRAINT " + TVeltrane::BracketName(ConstraintName(database, table, column));
    if (decimal)
      part = " decimal" + decimalType + n + " Default(0)";
    else if (k == "TBCDFIELD")
      part = " money" + n + " Default(0)";
    else if (largeint)
      part = " bigint" + n + " Default(0)";
    else if (label == "数字型")
      part = " Float" + n + " Default(0)";
    else if (k == "TMEMOFIELD")
      part = " NText" + n + " Default('')";
    else if (binary)
      part = " varbinary(max) ";
    else if (label == "文本型")
      part = (unicodeText ? " nVarchar(" : " Varchar(") + std::to_string(textLength > 0 ? textLength : 255) + ")" + n +
             " Default('')";
    else if (label == "时间型" && (c == "AddDateTime" || c == "LastModDateTime"))
      part = " DateTime" + n + " Default((GetDate()))";
    else if (label == "时间型")
      part = " DateTime ";
    else if (label == "布尔型")
      part = " Bit" + n + " Default(0)";
    else
      part = " Image ";
  } else {
    if (decimal)
      part = " Decimal" + decimalType + " Default 0 ";
    else if (k == "TBCDFIELD")
      part = " money Default 0 ";
    else if (largeint)
      part = " BigInt Default 0 ";
    else if (label == "数字型")
      part = " Double Default 0 ";
    else if (k == "TMEMOFIELD")
      part = " Memo Default \"\" ";
    else if (binary)
      part = " Image ";  // an OLE Object: Access binary columns hold at most 510 bytes
    else if (label == "文本型" && textLength > 0 && textLength <= 255)
      part = " Text(" + std::to_string(textLength) + ") ";
    else if (label == "文本型")
      part = " nVarchar(255) ";
    else if (label == "时间型")
      part = " DateTime Default \"\" ";
    else if (label == "布尔型")
      part = " logical Default False ";
    else
      part = " Image ";
  }
  return "Alter Table " + TVeltrane::BracketName(table) + " Add " + TVeltrane::BracketName(c) + part;
}

namespace {

// The text without blanks around it and without parentheses that enclose all of it: SQL Server keeps
// "((0))" for a default written Default(0).
std::string Unwrapped(std::string e) {
  for (;;) {
    e = Trim(e);
    if (e.size() < 2 || e.front() != '(' || e.back() != ')') return e;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      const char c = e[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0 && i + 1 < e.size()) {
        return e;  // "(a) + (b)": the first parenthesis closes before the end
      }
    }
    e = e.substr(1, e.size() - 2);
  }
}

// The text of a quoted literal that is the whole of `e` (the quote doubled inside), or nullopt.
std::optional<std::string> Quoted(const std::string& e, char quote) {
  if (e.size() < 2 || e.front() != quote || e.back() != quote) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < e.size(); ++i) {
    if (e[i] != quote) {
      out += e[i];
    } else if (i + 2 < e.size() && e[i + 1] == quote) {
      out += quote;
      ++i;
    } else {
      return std::nullopt;  // a quote that ends the literal before the end: 'a' + 'b'
    }
  }
  return out;
}

std::string Quote(const std::string& v, char quote) {
  std::string out(1, quote);
  for (char c : v) out += c == quote ? std::string(2, c) : std::string(1, c);
  return out + quote;
}

std::string Compact(const std::string& e) {
  std::string out;
  for (char c : e)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Today at midnight and the time of day alone, as SQL Server 2000 writes them (its day 0 is 1900-01-01).
constexpr const char* kToday = "dateadd(day, datediff(day, 0, getdate()), 0)";
constexpr const char* kTimeOfDay = "getdate() - dateadd(day, datediff(day, 0, getdate()), 0)";

}  // namespace

std::optional<std::string> TranslateDefault(int direction, const std::string& sourceDefault, db::FieldKind kind) {
  const bool toSqlServer = direction == 1;
  std::string e = Trim(sourceDefault);
  // Access keeps an expression default as it was typed, sometimes with the "=" of the property sheet.
  if (toSqlServer && !e.empty() && e[0] == '=') e = e.substr(1);
  e = Unwrapped(e);
  const std::string word = Compact(e);
  if (word.empty() || word == "null") return std::string();
  static const std::regex number(R"([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)");
  const bool isNumber = std::regex_match(e, number);
  std::optional<bool> flag;
  if (toSqlServer && (word == "true" || word == "yes" || word == "on")) flag = true;
  if (toSqlServer && (word == "false" || word == "no" || word == "off")) flag = false;
  if (kind == db::FieldKind::Boolean && isNumber) flag = std::stod(e) != 0;
  if (flag) {
    // A Yes/No column takes True/False, a bit 1/0; a number column holds Jet's True as -1.
    if (kind == db::FieldKind::Boolean) return toSqlServer ? (*flag ? "1" : "0") : (*flag ? "True" : "False");
    return std::string(*flag ? "-1" : "0");
  }
  if (isNumber) return e[0] == '+' ? e.substr(1) : e;

  std::optional<std::string> textValue = Quoted(e, '\'');
  if (!textValue && toSqlServer) textValue = Quoted(e, '"');
  if (!textValue && !toSqlServer && e.size() > 1 && (e[0] == 'N' || e[0] == 'n')) textValue = Quoted(e.substr(1), '\'');
  static const std::regex isoDate(R"(\d{4}-\d{2}-\d{2}( \d{2}:\d{2}(:\d{2})?)?)");
  if (textValue) {
    if (kind == db::FieldKind::DateTime) {
      // An empty text leaves a new row without a date, as no default does.
      if (Trim(*textValue).empty()) return std::string();
      if (!toSqlServer && std::regex_match(*textValue, isoDate)) return "#" + *textValue + "#";
    }
    return toSqlServer ? "N" + Quote(*textValue, '\'') : Quote(*textValue, '"');
  }
  if (toSqlServer && e.size() > 2 && e.front() == '#' && e.back() == '#') {
    const std::string date = Trim(e.substr(1, e.size() - 2));
    if (std::regex_match(date, isoDate)) return Quote(date, '\'');
    return std::nullopt;  // month and day in the order of the file's locale: not carried as a guess
  }
  if (toSqlServer) {
    if (word == "now()") return std::string("getdate()");
    if (word == "date()") return std::string(kToday);
    if (word == "time()") return std::string(kTimeOfDay);
    return std::nullopt;
  }
  if (word == "getdate()" || word == "current_timestamp") return std::string("Now()");
  if (word == Compact(kToday)) return std::string("Date()");
  if (word == Compact(kTimeOfDay)) return std::string("Time()");
  return std::nullopt;
}

std::string FieldKindsStatement(const std::string& table, const std::vector<std::string>& columns) {
  return "select * from " + TVeltrane::BracketName(Trim(table)) +
         (ContainsName(columns, "ID") ? " where [ID] = -1" : " where 1=0");
}

namespace {

void Run(db::Connection& target, const std::string& sql, std::vector<SchemaFailure>& failures,
         const std::function<void()>& afterEach) {
  try {
    target.Execute(sql);
  } catch (const std::exception& e) {
    failures.push_back({sql, e.what()});
    return;
  }
  if (afterEach) afterEach();
}

}  // namespace

void AddMissingTables(int direction, db::Connection& access, db::Connection& sqlServer,
                      std::vector<SchemaFailure>& failures, const std::function<void()>& afterEach,
                      const std::vector<std::string>& leaveOut) {
  const auto a = access.TableNames();
  const auto s = sqlServer.TableNames();
  const auto& source = direction == 1 ? a : s;
  const auto& target = direction == 1 ? s : a;
  db::Connection& targetCon = direction == 1 ? sqlServer : access;
  for (const auto& t : source)
    if (!ContainsName(target, t) && !ContainsName(leaveOut, t)) Run(targetCon, CreateTableStatement(direction, t), failures, afterEach);
}

void AddMissingColumns(int direction, db::Connection& access, db::Connection& sqlServer, const std::string& database,
                       const std::string& table, std::vector<SchemaFailure>& failures,
                       const std::function<void()>& afterEach, bool unicodeText,
                       const db::TableDesign* sourceDesign, std::map<std::string, AddedColumn>* added) {
  const auto ca = access.ColumnNames(table);
  const auto cs = sqlServer.ColumnNames(table);
  const auto& source = direction == 1 ? ca : cs;
  const auto& target = direction == 1 ? cs : ca;
  db::Connection& sourceCon = direction == 1 ? access : sqlServer;
  db::Connection& targetCon = direction == 1 ? sqlServer : access;

  // Opened only for the field kinds; it returns no rows.
  auto kinds = std::make_unique<db::Query>(sourceCon);
  kinds->SetSql(FieldKindsStatement(table, source));
  try {
    kinds->Open();
  } catch (const std::exception& e) {
    throw db::DbError("无法读取数据表的字段类型: " + std::string(e.what()));
  }
  for (const auto& c : source) {
    if (ContainsName(target, c)) continue;
    const db::Field* f = kinds->FindField(c);
    const std::string kind = f ? f->KindName() : "";
    const int precision = f ? f->Info().precision : 0, scale = f ? f->Info().scale : 0;
    int length = 0;
    if (sourceDesign) {
      for (const auto& col : sourceDesign->columns)
        if (col.name == c && col.size > 0) length = col.size;
    }
    const std::string sql = AddColumnStatement(direction, database, table, c, kind, unicodeText, precision, scale, length);
    const std::size_t before = failures.size();
    Run(targetCon, sql, failures, afterEach);
    if (added && failures.size() == before) {
      // The type is the word after the column's bracketed name.
      const std::string head = "Alter Table " + TVeltrane::BracketName(table) + " Add " + TVeltrane::BracketName(Trim(c)) + " ";
      const std::string rest = sql.substr(head.size());
      (*added)[c] = {rest.substr(0, rest.find(' ')), text::AsciiLower(rest).find(" default") != std::string::npos};
    }
  }
}

}  // namespace vt::tool
