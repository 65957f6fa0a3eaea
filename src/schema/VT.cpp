/*
 * Builds and sends the statements that create a table, add a column and set its values, in Jet SQL
 * or T-SQL. Jet picks the dialect, Br encloses names, and Run sends a statement on the builder's
 * connection and turns the error text into true or false. AddTypedColumn chooses type and default
 * by the label, normalises the default and passes it to FillColumnDefault for the rows already
 * there. The date helpers recognise placeholders, dates and finished expressions, so a default
 * that AddTypedColumn has converted is understood again by the fill.
 */
#include "schema/VT.h"

#include <cstdio>

#include "db/Connection.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "platform/ShortDate.h"
#include "schema/SqlText.h"
#include "text/Encoding.h"

namespace vt::schema {
namespace {

using framework::TVeltrane;

bool Jet(const TVT& vt) { return vt.DialectCode == "A"; }

std::string Br(const std::string& name) { return TVeltrane::BracketName(name); }

// One pair of enclosing brackets dropped.
std::string Unbracket(const std::string& name) {
  // The size test comes first because front() and back() must not be called on an empty string.
  // Only the outer pair goes: "[[A]]" becomes "[A]".
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return name.substr(1, name.size() - 2);
  return name;
}

// The name without blanks around it and without one pair of enclosing brackets.
std::string Bare(const std::string& name) { return text::Trim(Unbracket(text::Trim(name))); }

// Success is judged by the error text staying empty. Without a connection nothing is sent and the
// result is false, as for a failed statement.
bool Run(TVT& vt, const std::string& sql) {
  if (vt.Sys_ADOConnection == nullptr) return false;
  std::string error;
  vt.Owner().ExecSql(sql, true, error, vt.Sys_ADOConnection);
  return error.empty();
}

// The texts a boolean default counts as true: 是, 1, T, .T. and TRUE in any letter case; the single
// letters in any case only when anyCase.
bool TrueText(const std::string& value, bool anyCase) {
  const std::string v = anyCase ? text::AsciiUpper(value) : value;
  return value == "是" || value == "1" || v == "T" || v == ".T." || text::AsciiUpper(value) == "TRUE";
}

// The date-time the text names in the system's short date format (or ISO), written as ISO; empty when it
// names none.
std::string IsoDateTime(const TVT& vt, const std::string& value) {
  platform::CivilTime t;
  if (!platform::ParseDateTime(value, vt.Owner().App().ShortDateFormat(), t)) return {};
  std::string out = platform::FormatDate(t, "yyyy-MM-dd");
  // Midnight is written as a date alone: 5 March 2024 gives "2024-03-05", and the same day at
  // 14:05:09 gives "2024-03-05 14:05:09".
  if (t.hour || t.minute || t.second) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.hour, t.minute, t.second);
    out += buf;
  }
  return out;
}

// The expressions the date placeholders stand for in each dialect.
struct DateExpression {
  const char* placeholder;
  const char* tsql;
  const char* jet;
};
// In T-SQL, style 21 starts with yyyy-mm-dd, so char(10) cuts off the time, and style 108 gives
// only hh:mi:ss. Both yield text, which the server converts when it is stored in a DateTime
// column.
constexpr DateExpression kDateExpressions[] = {
    {"<当前日期时间>", "(GetDate())", "now()"},
    {"<当前日期>", "(convert(char(10),getdate(),21))", "date()"},
    {"<当前时间>", "(convert(char(10),getdate(),108))", "time()"},
};

// The whole text must equal a placeholder; one inside a longer text is not replaced and gives an
// empty result.
std::string PlaceholderExpression(const TVT& vt, const std::string& text) {
  for (const auto& e : kDateExpressions)
    if (text == e.placeholder) return Jet(vt) ? e.jet : e.tsql;
  return {};
}

// Recognises the right-hand side of the table, for the current dialect only. FillColumnDefault
// needs this because AddTypedColumn hands it the expression, such as date(), and no longer the
// placeholder.
bool KnownDateExpression(const TVT& vt, const std::string& text) {
  for (const auto& e : kDateExpressions)
    if (text == (Jet(vt) ? e.jet : e.tsql)) return true;
  return false;
}

bool IsLabel(const std::string& label, std::initializer_list<const char*> labels) {
  for (const char* l : labels)
    if (label == l) return true;
  return false;
}

}  // namespace

std::string BooleanLiteral(const TVT& vt, bool flag) {
  return Jet(vt) ? (flag ? "True" : "False") : (flag ? "1" : "0");
}
std::string DateQuote(const TVT& vt) { return Jet(vt) ? "#" : "'"; }
std::string StringQuote(const TVT& vt) { return Jet(vt) ? "\"" : "'"; }
std::string TrueLiteral(const TVT& vt) { return BooleanLiteral(vt, true); }
std::string FalseLiteral(const TVT& vt) { return BooleanLiteral(vt, false); }

// Blanks are trimmed here but brackets are kept, so CreateAuditedTable and FillColumnDefault pass
// their names through Bare first.
bool TableExists(const TVT& vt, const std::string& table) {
  return TVeltrane::TableExists(vt.Sys_ADOConnection, text::Trim(table));
}

bool ColumnExists(const TVT& vt, const std::string& table, const std::string& column) {
  if (vt.Sys_ADOConnection == nullptr) return false;
  std::string name = column;
  // What follows the first dot counts as the column, so "[Stock].[Qty]" is looked up as "qty". The
  // table in front of the dot is ignored in favour of the `table` argument.
  if (auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
  name = text::AsciiLower(text::Trim(Unbracket(name)));
  for (const auto& c : vt.Sys_ADOConnection->ColumnNames(table))
    if (text::AsciiLower(c) == name) return true;
  return false;
}

// The key is created together with the table, and each audit column follows in a statement of its
// own, so one that fails does not cost the others. A second call stops at TableExists and adds no
// columns to a table already there.
bool CreateAuditedTable(TVT& vt, const std::string& table) {
  const std::string t = Bare(table);
  if (TableExists(vt, t)) return false;
  // SQL Server wants constraint names unique within a schema, so the table is part of them: tag X
  // and table Orders give VT_X_Orders_ID for the key. Jet gets no constraint names here.
  const std::string prefix = "VT_" + vt.ConstraintTag + "_" + t + "_";
  const std::string alter = "ALTER TABLE " + Br(t);
  if (Jet(vt)) {
    if (!Run(vt, "CREATE TABLE " + Br(t) + "(" + "[ID] Counter PRIMARY KEY" + ")")) return false;
    Run(vt, alter + " ADD [AddDateTime] DateTime Default now()");
    Run(vt, alter + " ADD [AddOperator] Varchar(50) Default \"\"");
    Run(vt, alter + " ADD [LastModDateTime] DateTime Default now()");
    Run(vt, alter + " ADD [LastModOperator] Varchar(50) Default \"\"");
    return true;
  }
  if (!Run(vt, "CREATE TABLE " + Br(t) + "(" + "[ID] Bigint IDENTITY NOT NULL CONSTRAINT " +
                   Br(prefix + "ID") + " PRIMARY KEY" + ")"))
    return false;
  Run(vt, alter + " ADD [AddDateTime] DateTime " + "CONSTRAINT " + Br(prefix + "AddDateTime") +
              " Default( (GetDate()) )");
  Run(vt, alter + " ADD [AddOperator] Varchar(50) " + "CONSTRAINT " + Br(prefix + "AddOperator") +
              " Default('')");
  Run(vt, alter + " ADD [LastModDateTime] DateTime " + "CONSTRAINT " + Br(prefix + "LastModDateTime") +
              " Default( (GetDate()) )");
  Run(vt, alter + " ADD [LastModOperator] Varchar(50) " + "CONSTRAINT " + Br(prefix + "LastModOperator") +
              " Default('')");
  return true;
}

bool AddTypedColumn(TVT& vt, const std::string& table, const std::string& column, const std::string& label,
                    int length, const std::string& defaultText) {
  if (!TableExists(vt, table) || ColumnExists(vt, table, column)) return false;
  const bool jet = Jet(vt);
  // Only 字符型 uses the length; zero or a negative number becomes 50.
  const std::string len = std::to_string(length <= 0 ? 50 : length);
  const std::string head = "Alter Table " + Br(table) + " Add ";
  const std::string col = Br(column);
  // The default constraint's name: parentheses are no part of a name SQL Server accepts bare.
  const std::string base = "VT_" + vt.ConstraintTag + "_" + text::Trim(table) + "_" + column;
  // With tag X, table Stock and column Price(USD), the name becomes VT_X_Stock_Price_USD_.
  const std::string k = TVeltrane::ReplaceText(TVeltrane::ReplaceText(base, "(", "_", true), ")", "_", true);
  auto constraint = [&](const std::string& suffix) { return "CONSTRAINT " + Br(k + suffix); };
  auto literal = [&](const std::string& v) { return TVeltrane::QuotedLiteral(v, StringQuote(vt)); };

  // Each branch rewrites this copy into the form its statement needs, and the same text then goes
  // to FillColumnDefault. That second step matters because SQL Server leaves NULL in existing rows
  // when a nullable column is added with a default.
  std::string d = defaultText;
  std::string sql;
  bool fill = true;
  if (label == "字符型" || label == "备注型") {
    // Here the word NULL means an empty text; quoted as it stands, it would become a default of
    // four letters.
    if (d == "NULL") d.clear();
    if (label == "字符型")
      sql = head + col +
            (jet ? " nVarchar( " + len + " ) Default " + literal(d)
                 : " Varchar( " + len + " ) " + constraint("") + " Default( " + literal(d) + " )");
    else
      sql = head + col +
            (jet ? " Memo Default " + literal(d)
                 : " NText " + constraint("") + " Default( " + literal(d) + " )");
  } else if (label == "整数型" && d == "自动编号") {
    // The auto-number key numbers the rows itself: there is nothing to fill.
    fill = false;
    d.clear();
    sql = jet ? head + "[ID] Counter PRIMARY KEY"
              : head + col + " BigInt " + "IDENTITY NOT NULL CONSTRAINT " + Br(base) + " PRIMARY KEY";
  } else if (label == "整数型") {
    // The number goes into the statement without quotes, so it has to pass IntegerOr first, with 0
    // as the fallback.
    d = IntegerOr(d, "0");
    sql =
        head + col + (jet ? " Integer Default " + d : " Integer " + constraint("") + " Default( " + d + ")");
  } else if (IsLabel(label, {"浮点型", "数字型", "货币型"})) {
    d = NumberOr(d, "0.00");
    const char* type = label == "货币型" ? (jet ? " Money" : " money") : (jet ? " Double" : " Float");
    sql = head + col + type + (jet ? " Default " + d : " " + constraint("") + " Default( " + d + ")");
  } else if (label == "日期型") {
    // A placeholder becomes its expression and a date is kept as an ISO literal; "NULL", a blank or any
    // other text leaves the column without a default.
    std::string expression = PlaceholderExpression(vt, d);
    std::string iso = expression.empty() ? IsoDateTime(vt, d) : std::string();
    // This is empty when the text is neither placeholder nor date; the fill then finds no value
    // and the old rows keep NULL.
    d = !expression.empty() ? expression : iso;
    sql = head + col + " DateTime";
    if (!expression.empty())
      sql += jet ? " Default " + expression : " " + constraint("") + " Default( " + expression + " )";
    else if (!iso.empty())
      sql += jet ? " Default #" + iso + "#" : " " + constraint("") + " Default( '" + iso + "' )";
  } else if (label == "布尔型") {
    // Small "t" counts as false here, while "true" counts in any case. The result, such as True or
    // 1, is one that TrueText reads the same way again in the fill.
    d = BooleanLiteral(vt, TrueText(d, false));
    sql = head + col + (jet ? " logical Default " + d : " Bit " + constraint("") + " Default( " + d + " )");
  } else if (label == "图片型" || label == "附件型") {
    // One statement adds both columns: Photo as 图片型 gives Photo_IMAGEPATH with an empty text as
    // default and Photo_IMAGEOLE without a default.
    const std::string part = label == "图片型" ? "_IMAGE" : "_FILE";
    d.clear();
    sql = head + Br(column + part + "PATH") +
          (jet ? " Varchar( 255 ) Default \"\""
               : " Varchar( 255 ) " + constraint(part + "PATH") + " Default('')") +
          "," + Br(column + part + "OLE") + " Image";
  } else {
    return false;
  }
  // The result of the fill is not looked at: true means that the column was added, even if the old
  // rows could not be set.
  if (!Run(vt, sql)) return false;
  if (fill) FillColumnDefault(vt, table, column, label, d, "");
  return true;
}

bool FillColumnDefault(TVT& vt, const std::string& table, const std::string& column, const std::string& label,
                       const std::string& value, const std::string& filter) {
  const std::string t = Bare(table);
  const std::string c = Bare(column);
  const bool twoColumns = label == "图片型" || label == "附件型";
  // For the two-column labels no column has the bare name, so its check is skipped; a missing path
  // column shows up as a failed update instead.
  if (!TableExists(vt, t) || (!twoColumns && !ColumnExists(vt, t, c))) return false;
  std::string x;
  std::string target = c;
  if (label == "备注型" || label == "字符型") {
    // An empty value still yields a pair of quotes, so x is not empty and the rows are set to an
    // empty text.
    x = TVeltrane::QuotedLiteral(value, StringQuote(vt));
  } else if (label == "整数型") {
    x = value.empty() ? "0" : IntegerOr(value, "");
  } else if (IsLabel(label, {"浮点型", "数字型", "货币型"})) {
    x = value.empty() ? "0" : NumberOr(value, "");
  } else if (label == "布尔型") {
    // Here small "t" also counts as true; anything not recognised, an empty value included, is
    // written as false.
    x = TrueText(value, true) ? TrueLiteral(vt) : FalseLiteral(vt);
  } else if (label == "日期型") {
    // A date becomes a literal; otherwise only the expressions of the date placeholders are sent.
    std::string placeholder = PlaceholderExpression(vt, value);
    // A date is tried first, then a placeholder, then a finished expression. Other text leaves x
    // empty, so it never reaches the statement.
    std::string iso = IsoDateTime(vt, value);
    if (!iso.empty())
      x = DateQuote(vt) + iso + DateQuote(vt);
    else if (!placeholder.empty())
      x = placeholder;
    else if (KnownDateExpression(vt, value))
      x = value;
  } else if (twoColumns) {
    // Only the path column is set; the Image column beside it is left alone.
    target = c + (label == "图片型" ? "_IMAGEPATH" : "_FILEPATH");
    x = TVeltrane::QuotedLiteral(value, StringQuote(vt));
  }
  // An unknown label or an unusable value ends here, before any row is touched.
  if (x.empty()) return false;
  std::string sql = "Update " + Br(t) + " Set " + Br(target) + " = " + x;
  // The parentheses keep the condition together, as in Update [Stock] Set [Qty] = 0 Where ( Qty Is
  // Null ). Without a filter the update covers the whole table.
  if (!text::Trim(filter).empty()) sql += " Where ( " + filter + " )";
  return Run(vt, sql);
}

}  // namespace vt::schema
