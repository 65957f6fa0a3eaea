// TVT, the DDL builder, on both embedded engines: the statements it sends and what they leave behind.

#include <gtest/gtest.h>

#include "SchemaFixture.h"
#include "schema/VT.h"

namespace vt_test {
namespace {

using namespace vt::schema;

// Puts the column name in place of every "$". The search starts again from the front after each
// replacement, so a column name that itself contains "$" would never let the loop end. For "C20"
// the text "[$_IMAGEPATH] ... [$_IMAGEOLE]" becomes "[C20_IMAGEPATH] ... [C20_IMAGEOLE]".
std::string With(std::string text, const std::string& column) {
  for (std::size_t p; (p = text.find('$')) != std::string::npos;) text.replace(p, 1, column);
  return text;
}

using VTTest = SchemaTest;
// Every TEST_P below runs once for each value, so an expectation that differs between the engines
// has to branch on Access().
INSTANTIATE_TEST_SUITE_P(Dialects, VTTest, ::testing::Values("access", "sqlserver"));

TEST_P(VTTest, LiteralsFollowTheDialectCode) {
  TVT& vt = v_->VT();
  EXPECT_EQ(BooleanLiteral(vt, true), Access() ? "True" : "1");
  EXPECT_EQ(BooleanLiteral(vt, false), Access() ? "False" : "0");
  EXPECT_EQ(DateQuote(vt), Access() ? "#" : "'");
  EXPECT_EQ(StringQuote(vt), Access() ? "\"" : "'");
  EXPECT_EQ(TrueLiteral(vt), Access() ? "True" : "1");
  EXPECT_EQ(FalseLiteral(vt), Access() ? "False" : "0");
  // Changed last, because from here on the Access run expects T-SQL quoting as well.
  vt.DialectCode = "a";  // compared exactly: anything but "A" is T-SQL
  EXPECT_EQ(DateQuote(vt), "'");
}

TEST_P(VTTest, CreateAuditedTableMakesKeyAndAuditColumnsOnce) {
  TVT& vt = v_->VT();
  // The name is given in brackets here and bare in the repeat further down. The expected
  // statements carry one pair of brackets, so the given pair must not be doubled.
  ASSERT_TRUE(CreateAuditedTable(vt, "[审计表]"));
  std::vector<std::string> want;
  if (Access()) {
    want = {"CREATE TABLE [审计表]([ID] Counter PRIMARY KEY)",
            "ALTER TABLE [审计表] ADD [AddDateTime] DateTime Default now()",
            "ALTER TABLE [审计表] ADD [AddOperator] Varchar(50) Default \"\"",
            "ALTER TABLE [审计表] ADD [LastModDateTime] DateTime Default now()",
            "ALTER TABLE [审计表] ADD [LastModOperator] Varchar(50) Default \"\""};
  } else {
    // SQL Server gets a named constraint for the key and for each default, built as
    // VT__table_column. Access gets the key and defaults without names.
    want = {
        "CREATE TABLE [审计表]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT__审计表_ID] PRIMARY KEY)",
        "ALTER TABLE [审计表] ADD [AddDateTime] DateTime CONSTRAINT [VT__审计表_AddDateTime] Default( "
        "(GetDate()) )",
        "ALTER TABLE [审计表] ADD [AddOperator] Varchar(50) CONSTRAINT [VT__审计表_AddOperator] Default('')",
        "ALTER TABLE [审计表] ADD [LastModDateTime] DateTime CONSTRAINT [VT__审计表_LastModDateTime] "
        "Default( "
        "(GetDate()) )",
        "ALTER TABLE [审计表] ADD [LastModOperator] Varchar(50) CONSTRAINT [VT__审计表_LastModOperator] "
        "Default('')"};
  }
  // Comparing the whole list fixes the order and the number of statements, so an extra one fails
  // as surely as a changed one. The existence check made before the creation must not show up
  // here.
  EXPECT_EQ(Sent(), want);
  EXPECT_EQ(
      connection_->ColumnNames("审计表"),
      (std::vector<std::string>{"ID", "AddDateTime", "AddOperator", "LastModDateTime", "LastModOperator"}));
  // Only one column is given, so the key and the other audit columns must come from the counter
  // and the defaults.
  connection_->Execute("INSERT INTO [审计表] ([LastModOperator]) VALUES ('张三')");
  // The expected time is a constant, which works only while the engines' clock is held still for
  // the tests. AddOperator must read as empty text and not as null, which would show as \N.
  EXPECT_EQ(Rows("SELECT [ID], [AddDateTime], [AddOperator], [LastModOperator] FROM [审计表]"),
            (std::vector<std::vector<std::string>>{{"1", "2026-12-16 08:05:09", "", "张三"}}));
  // Only SQL Server stores the constraints under the names given. In LIKE a bare underscore
  // matches any character, so [_] is needed to match a real one. The xtype D marks a default and
  // PK a primary key.
  if (!Access()) {
    EXPECT_EQ(Rows("SELECT name, xtype FROM sysobjects WHERE name LIKE 'VT[_][_]审计表%' ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"VT__审计表_AddDateTime", "D"},
                                                     {"VT__审计表_AddOperator", "D"},
                                                     {"VT__审计表_ID", "PK"},
                                                     {"VT__审计表_LastModDateTime", "D"},
                                                     {"VT__审计表_LastModOperator", "D"}}));
  }
  // Sent() hands over what was collected and starts afresh. Dropping the insert and the queries
  // here lets the last check see only the two refused creations.
  Sent();
  EXPECT_FALSE(CreateAuditedTable(vt, "审计表"));
  EXPECT_FALSE(CreateAuditedTable(vt, " [审计表] "));  // trimmed before the test: still there
  EXPECT_TRUE(Sent().empty());
}

// An empty name and a null connection must both come back as false and not as an exception. The
// connection is cleared last, since nothing after it could reach the database through vt.
TEST_P(VTTest, CreateAuditedTableFailsWhenTheCreationFails) {
  TVT& vt = v_->VT();
  EXPECT_FALSE(CreateAuditedTable(vt, ""));
  vt.Sys_ADOConnection = nullptr;
  EXPECT_FALSE(CreateAuditedTable(vt, "新表"));
}

// One call of AddTypedColumn with the statements expected from it. Each run uses either the tsql
// pair or the jet pair, while label, length, defaultText and value are shared by both engines.
struct TypedCase {
  const char* label;
  // Counts for 字符型 only: 20 is used as it stands, while 0 and -3 both become 50. The 图片型 row
  // passes 9 and still expects 255.
  int length;
  // Plain text as a caller would pass it, without quotes or escaping; adding those is the
  // builder's task and is part of what is compared.
  const char* defaultText;
  const char* tsql;      // "$" is the column
  const char* tsqlFill;  // "" when nothing is sent
  const char* jet;
  const char* jetFill;
  // A third mark, "<path>", stands for a label that makes two suffixed columns. The test then
  // reads the path column and expects empty text.
  const char* value;  // the row already there afterwards ("\N" null, "*" any value)
};

// The position gives the column name, first C1 and last C21, so a row put in the middle shifts the
// names read after the loop. A number that does not parse becomes 0 or 0.00, whereas a date that
// does not parse drops both the default and the fill. Quotes are doubled by dialect: it's "x" is
// sent as 'it''s "x"' to SQL Server and as "it's ""x""" to Access.
const TypedCase kTyped[] = {
    {"字符型", 20, "abc", "Alter Table [T] Add [$] Varchar( 20 ) CONSTRAINT [VT__T_$] Default( 'abc' )",
     "Update [T] Set [$] = 'abc'", "Alter Table [T] Add [$] nVarchar( 20 ) Default \"abc\"",
     "Update [T] Set [$] = \"abc\"", "abc"},
    {"字符型", 0, "NULL", "Alter Table [T] Add [$] Varchar( 50 ) CONSTRAINT [VT__T_$] Default( '' )",
     "Update [T] Set [$] = ''", "Alter Table [T] Add [$] nVarchar( 50 ) Default \"\"",
     "Update [T] Set [$] = \"\"", ""},
    {"字符型", -3, "it's \"x\"",
     "Alter Table [T] Add [$] Varchar( 50 ) CONSTRAINT [VT__T_$] Default( 'it''s \"x\"' )",
     "Update [T] Set [$] = 'it''s \"x\"'",
     "Alter Table [T] Add [$] nVarchar( 50 ) Default \"it's \"\"x\"\"\"",
     "Update [T] Set [$] = \"it's \"\"x\"\"\"", "it's \"x\""},
    {"备注型", 0, "备注", "Alter Table [T] Add [$] NText CONSTRAINT [VT__T_$] Default( '备注' )",
     "Update [T] Set [$] = '备注'", "Alter Table [T] Add [$] Memo Default \"备注\"",
     "Update [T] Set [$] = \"备注\"", "备注"},
    {"整数型", 0, "12", "Alter Table [T] Add [$] Integer CONSTRAINT [VT__T_$] Default( 12)",
     "Update [T] Set [$] = 12", "Alter Table [T] Add [$] Integer Default 12", "Update [T] Set [$] = 12",
     "12"},
    {"整数型", 0, "1); DROP TABLE [T]--", "Alter Table [T] Add [$] Integer CONSTRAINT [VT__T_$] Default( 0)",
     "Update [T] Set [$] = 0", "Alter Table [T] Add [$] Integer Default 0", "Update [T] Set [$] = 0", "0"},
    {"浮点型", 0, "-1.5e3", "Alter Table [T] Add [$] Float CONSTRAINT [VT__T_$] Default( -1.5e3)",
     "Update [T] Set [$] = -1.5e3", "Alter Table [T] Add [$] Double Default -1.5e3",
     "Update [T] Set [$] = -1.5e3", "-1500"},
    {"数字型", 0, "1,5", "Alter Table [T] Add [$] Float CONSTRAINT [VT__T_$] Default( 0.00)",
     "Update [T] Set [$] = 0.00", "Alter Table [T] Add [$] Double Default 0.00", "Update [T] Set [$] = 0.00",
     "0"},
    {"货币型", 0, "12.34", "Alter Table [T] Add [$] money CONSTRAINT [VT__T_$] Default( 12.34)",
     "Update [T] Set [$] = 12.34", "Alter Table [T] Add [$] Money Default 12.34",
     "Update [T] Set [$] = 12.34", "12.34"},
    {"日期型", 0, "<当前日期时间>",
     "Alter Table [T] Add [$] DateTime CONSTRAINT [VT__T_$] Default( (GetDate()) )",
     "Update [T] Set [$] = (GetDate())", "Alter Table [T] Add [$] DateTime Default now()",
     "Update [T] Set [$] = now()", "2026-12-16 08:05:09"},
    {"日期型", 0, "<当前日期>",
     "Alter Table [T] Add [$] DateTime CONSTRAINT [VT__T_$] Default( (convert(char(10),getdate(),21)) )",
     "Update [T] Set [$] = (convert(char(10),getdate(),21))",
     "Alter Table [T] Add [$] DateTime Default date()", "Update [T] Set [$] = date()", "2026-12-16 00:00:00"},
    {"日期型", 0, "<当前时间>",
     "Alter Table [T] Add [$] DateTime CONSTRAINT [VT__T_$] Default( (convert(char(10),getdate(),108)) )",
     "Update [T] Set [$] = (convert(char(10),getdate(),108))",
     "Alter Table [T] Add [$] DateTime Default time()", "Update [T] Set [$] = time()", "*"},
    {"日期型", 0, "NULL", "Alter Table [T] Add [$] DateTime", "", "Alter Table [T] Add [$] DateTime", "",
     "\\N"},
    {"日期型", 0, "  ", "Alter Table [T] Add [$] DateTime", "", "Alter Table [T] Add [$] DateTime", "",
     "\\N"},
    {"日期型", 0, "明天", "Alter Table [T] Add [$] DateTime", "", "Alter Table [T] Add [$] DateTime", "",
     "\\N"},
    // A date in the short date format (yyyy/M/d here) is kept, written in ISO form.
    {"日期型", 0, "2024/1/5", "Alter Table [T] Add [$] DateTime CONSTRAINT [VT__T_$] Default( '2024-01-05' )",
     "Update [T] Set [$] = '2024-01-05'", "Alter Table [T] Add [$] DateTime Default #2024-01-05#",
     "Update [T] Set [$] = #2024-01-05#", "2024-01-05 00:00:00"},
    {"布尔型", 0, "是", "Alter Table [T] Add [$] Bit CONSTRAINT [VT__T_$] Default( 1 )",
     "Update [T] Set [$] = 1", "Alter Table [T] Add [$] logical Default True", "Update [T] Set [$] = True",
     "True"},
    {"布尔型", 0, "true", "Alter Table [T] Add [$] Bit CONSTRAINT [VT__T_$] Default( 1 )",
     "Update [T] Set [$] = 1", "Alter Table [T] Add [$] logical Default True", "Update [T] Set [$] = True",
     "True"},
    {"布尔型", 0, "t", "Alter Table [T] Add [$] Bit CONSTRAINT [VT__T_$] Default( 0 )",
     "Update [T] Set [$] = 0", "Alter Table [T] Add [$] logical Default False", "Update [T] Set [$] = False",
     "False"},
    {"图片型", 9, "忽略",
     "Alter Table [T] Add [$_IMAGEPATH] Varchar( 255 ) CONSTRAINT [VT__T_$_IMAGEPATH] "
     "Default(''),[$_IMAGEOLE] Image",
     "Update [T] Set [$_IMAGEPATH] = ''",
     "Alter Table [T] Add [$_IMAGEPATH] Varchar( 255 ) Default \"\",[$_IMAGEOLE] Image",
     "Update [T] Set [$_IMAGEPATH] = \"\"", "<path>"},
    {"附件型", 0, "",
     "Alter Table [T] Add [$_FILEPATH] Varchar( 255 ) CONSTRAINT [VT__T_$_FILEPATH] Default(''),[$_FILEOLE] "
     "Image",
     "Update [T] Set [$_FILEPATH] = ''",
     "Alter Table [T] Add [$_FILEPATH] Varchar( 255 ) Default \"\",[$_FILEOLE] Image",
     "Update [T] Set [$_FILEPATH] = \"\"", "<path>"},
};

// Adds all the columns one after another to a single table, checking for each the statements sent,
// the value in the existing row and the refusal of a second add.
TEST_P(VTTest, AddTypedColumnForEveryLabelAndDefaultForm) {
  TVT& vt = v_->VT();
  ASSERT_TRUE(CreateAuditedTable(vt, "T"));
  // This row has to exist before the columns do. A default on a new nullable column leaves older
  // rows null, so the value read later proves that the Update ran.
  connection_->Execute("INSERT INTO [T] ([AddOperator]) VALUES ('甲')");
  int n = 0;
  for (const TypedCase& c : kTyped) {
    const std::string column = "C" + std::to_string(++n);
    SCOPED_TRACE(std::string(c.label) + " " + c.defaultText);
    // Clears the setup or the reads of the previous case, so that the comparison sees this call
    // alone.
    Sent();
    // Ends the test on failure, because the reads below would ask for a column that is not there.
    ASSERT_TRUE(AddTypedColumn(vt, "T", column, c.label, c.length, c.defaultText));
    // The Alter statement always comes first; the fill follows only if the case has one. The dates
    // without a usable default expect a single statement.
    std::vector<std::string> want{With(Access() ? c.jet : c.tsql, column)};
    const std::string fill = Access() ? c.jetFill : c.tsqlFill;
    if (!fill.empty()) want.push_back(With(fill, column));
    EXPECT_EQ(Sent(), want);
    std::string value = c.value;
    // 图片型 and 附件型 make no column of the plain name, so the path column is read by its suffix, for
    // example C20_IMAGEPATH.
    std::string read =
        value == "<path>"
            ? Scalar("SELECT [" + column + (std::string(c.label) == "图片型" ? "_IMAGEPATH" : "_FILEPATH") +
                     "] FROM [T]")
            : Scalar("SELECT [" + column + "] FROM [T]");
    if (value == "<path>") value = "";
    // Only the <当前时间> case skips the comparison. A bare time stored as DateTime takes a base date
    // from the engine, and Access and SQL Server use different ones.
    if (value != "*") {
      EXPECT_EQ(read, value);
    }
    // The same call again must find the column. For C20 and C21 no column of that bare name
    // exists, so the refusal has to come from the suffixed ones.
    EXPECT_FALSE(AddTypedColumn(vt, "T", column, c.label, c.length, c.defaultText));
  }
  // New rows get the defaults.
  connection_->Execute("INSERT INTO [T] ([AddOperator]) VALUES ('乙')");
  // C1, C17 and C21 are the first 字符型, the first 布尔型 and the 附件型 case, counted by position in
  // kTyped.
  EXPECT_EQ(Scalar("SELECT [C1] FROM [T] WHERE [AddOperator] = '乙'"), "abc");
  EXPECT_EQ(Scalar("SELECT [C17] FROM [T] WHERE [AddOperator] = '乙'"), "True");
  EXPECT_EQ(Scalar("SELECT [C21_FILEPATH] FROM [T] WHERE [AddOperator] = '乙'"), "");
}

// The rows are there before the key column, so the engine itself must number them while adding it.
TEST_P(VTTest, AutoNumberIsTheKeyAndNeedsNoFill) {
  TVT& vt = v_->VT();
  connection_->Execute("CREATE TABLE [K] ([名称] varchar(10))");
  connection_->Execute("INSERT INTO [K] ([名称]) VALUES ('甲')");
  connection_->Execute("INSERT INTO [K] ([名称]) VALUES ('乙')");
  Sent();
  // The default text 自动编号 turns the 整数型 label into an identity key: the T-SQL type becomes BigInt
  // in place of Integer, and no Update follows.
  ASSERT_TRUE(AddTypedColumn(vt, "K", "编号", "整数型", 0, "自动编号"));
  // Access always names the auto-number column ID.
  EXPECT_EQ(
      Sent(),
      (std::vector<std::string>{
          Access()
              ? "Alter Table [K] Add [ID] Counter PRIMARY KEY"
              : "Alter Table [K] Add [编号] BigInt IDENTITY NOT NULL CONSTRAINT [VT__K_编号] PRIMARY KEY"}));
  const std::string key = Access() ? "ID" : "编号";
  // Both older rows got a number, 1 and 2 in the order they were inserted, although no fill was
  // sent.
  EXPECT_EQ(Rows("SELECT [" + key + "], [名称] FROM [K] ORDER BY [" + key + "]"),
            (std::vector<std::vector<std::string>>{{"1", "甲"}, {"2", "乙"}}));
}

// Each call breaks one condition: a missing table, a column that exists in another letter case,
// the same column written with its table, and an unknown label.
TEST_P(VTTest, AddTypedColumnRefusesWithoutSending) {
  TVT& vt = v_->VT();
  ASSERT_TRUE(CreateAuditedTable(vt, "T"));
  Sent();
  EXPECT_FALSE(AddTypedColumn(vt, "没有的表", "C", "字符型", 10, ""));
  EXPECT_FALSE(AddTypedColumn(vt, "T", "addoperator", "字符型", 10, ""));
  EXPECT_FALSE(AddTypedColumn(vt, "T", "[T].[AddOperator]", "字符型", 10, ""));
  EXPECT_FALSE(AddTypedColumn(vt, "T", "C", "OLE型", 10, ""));
  // The refusals come from checks made beforehand and not from a statement the engine rejected.
  EXPECT_TRUE(Sent().empty());
}

TEST_P(VTTest, ParenthesesAndBracketsInNames) {
  TVT& vt = v_->VT();
  ASSERT_TRUE(CreateAuditedTable(vt, "数据表项目"));
  // Parentheses stay as they are in the bracketed column name; only the constraint name changes
  // them.
  ASSERT_TRUE(AddTypedColumn(vt, "数据表项目", "计算公式(ACCESS)", "字符型", 255, ""));
  if (!Access()) {
    // The default constraint's name has the parentheses turned into underscores.
    EXPECT_EQ(Scalar("SELECT name FROM sysobjects WHERE name LIKE '%计算公式%'"),
              "VT__数据表项目_计算公式_ACCESS_");
  }
  // Inside brackets a closing bracket is written twice, so the table a]b appears in SQL as [a]]b].
  ASSERT_TRUE(CreateAuditedTable(vt, "a]b"));
  ASSERT_TRUE(AddTypedColumn(vt, "a]b", "c]d", "整数型", 0, "7"));
  // The table is still empty, hence 0. The point is that the query runs at all, which needs both
  // names to have been created exactly so.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM [a]]b] WHERE [c]]d] = 7"), "0");
  connection_->Execute("INSERT INTO [a]]b] ([AddOperator]) VALUES ('x')");
  EXPECT_EQ(Scalar("SELECT [c]]d] FROM [a]]b]"), "7");
  // Only the outer pair of brackets is taken off, so [c]d] is looked up as c]d.
  EXPECT_TRUE(ColumnExists(vt, "a]b", "[c]d]"));
}

TEST_P(VTTest, ColumnExistsNormalisesTheName) {
  TVT& vt = v_->VT();
  connection_->Execute("CREATE TABLE [客户] ([名称] varchar(10), [Phone] varchar(10))");
  // A qualifier before the dot is dropped without being compared with the table, as x.[ phone ]
  // shows. Blanks are trimmed inside the brackets too, and letter case does not matter.
  for (const char* name :
       {"名称", "phone", "[Phone]", "客户.名称", "[客户].[名称]", " phone ", "x.[ phone ]"}) {
    EXPECT_TRUE(ColumnExists(vt, "客户", name)) << name;
  }
  // One pair of brackets is removed, so [[Phone]] is looked up as [Phone] and not found. In 名称.x
  // the part after the dot counts, which is x.
  for (const char* name : {"地址", "[[Phone]]", "", "名称.x"}) {
    EXPECT_FALSE(ColumnExists(vt, "客户", name)) << name;
  }
  // A missing table gives false and not an error.
  EXPECT_FALSE(ColumnExists(vt, "没有的表", "名称"));
  EXPECT_TRUE(TableExists(vt, " 客户 "));
  EXPECT_FALSE(TableExists(vt, ""));
}

TEST_P(VTTest, FillColumnDefaultSetsEveryRowOrTheFiltered) {
  TVT& vt = v_->VT();
  connection_->Execute("CREATE TABLE [T] ([N] integer, [S] varchar(20), [B] bit, [D] datetime)");
  // Only N is set, so S, B and D start as null and any value found later comes from a fill.
  for (int i = 1; i <= 3; ++i)
    connection_->Execute("INSERT INTO [T] ([N]) VALUES (" + std::to_string(i) + ")");
  Sent();
  EXPECT_TRUE(FillColumnDefault(vt, "[T]", "[S]", "字符型", "已", "[N] >= 2"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{Access() ? "Update [T] Set [S] = \"已\" Where ( [N] >= 2 )"
                                                       : "Update [T] Set [S] = '已' Where ( [N] >= 2 )"}));
  // Row 1 lies outside the filter and must still be null.
  EXPECT_EQ(Rows("SELECT [S] FROM [T] ORDER BY [N]"),
            (std::vector<std::vector<std::string>>{{"\\N"}, {"已"}, {"已"}}));
  // Boolean texts: 是, 1, and T, .T., TRUE in any letter case.
  for (const char* yes : {"是", "1", "t", ".t.", "True"}) {
    // The empty filter means no Where, so all three rows change.
    EXPECT_TRUE(FillColumnDefault(vt, "T", "B", "布尔型", yes, "")) << yes;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM [T] WHERE [B] = " + TrueLiteral(vt)), "3") << yes;
    // Sets the rows back to false, so that the next text cannot pass on the result of the one
    // before.
    EXPECT_TRUE(FillColumnDefault(vt, "T", "B", "布尔型", "否", ""));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM [T] WHERE [B] = " + FalseLiteral(vt)), "3");
  }
  EXPECT_TRUE(FillColumnDefault(vt, "T", "D", "日期型", "2025/3/4 10:20", "[N] = 1"));
  EXPECT_EQ(Scalar("SELECT [D] FROM [T] WHERE [N] = 1"), "2025-03-04 10:20:00");
  EXPECT_TRUE(FillColumnDefault(vt, "T", "D", "日期型", "<当前日期时间>", "[N] = 2"));
  EXPECT_EQ(Scalar("SELECT [D] FROM [T] WHERE [N] = 2"), "2026-12-16 08:05:09");
  Sent();
  // Values that are not what the label holds are refused before anything is sent: a statement would
  // otherwise carry them as SQL.
  EXPECT_FALSE(FillColumnDefault(vt, "T", "N", "整数型", "1; DELETE FROM [T]", ""));
  // AddTypedColumn replaces a bad number with 0, but here the call is refused, since existing data
  // would be overwritten.
  EXPECT_FALSE(FillColumnDefault(vt, "T", "N", "整数型", "1.5", ""));
  EXPECT_FALSE(FillColumnDefault(vt, "T", "N", "浮点型", "0x10", ""));
  // An empty date is refused, unlike an empty number, which counts as 0.
  EXPECT_FALSE(FillColumnDefault(vt, "T", "D", "日期型", "", ""));
  EXPECT_FALSE(FillColumnDefault(vt, "T", "D", "日期型", "(SELECT 1)", ""));
  // The last three refusals are a missing column, a missing table and an unknown label.
  EXPECT_FALSE(FillColumnDefault(vt, "T", "X", "字符型", "a", ""));
  EXPECT_FALSE(FillColumnDefault(vt, "U", "N", "整数型", "1", ""));
  EXPECT_FALSE(FillColumnDefault(vt, "T", "N", "OLE型", "1", ""));
  EXPECT_TRUE(Sent().empty());
  // An empty number is 0; a failing update is false.
  EXPECT_TRUE(FillColumnDefault(vt, "T", "N", "整数型", "", "[N] = 3"));
  // The rows held 1, 2 and 3, and only the third was set to 0, so exactly one matches.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM [T] WHERE [N] = 0"), "1");
  // The filter goes into the Where as written, so a wrong one only shows when the engine rejects
  // the statement; that error must come back as false.
  EXPECT_FALSE(FillColumnDefault(vt, "T", "N", "整数型", "5", "no such column = 1"));
}

}  // namespace
}  // namespace vt_test
