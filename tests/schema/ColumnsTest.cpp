// Data-item columns on both embedded engines: the statements sent, the codes, the values filled in.

#include <gtest/gtest.h>

#include "SchemaFixture.h"
#include "schema/Columns.h"

namespace vt_test {
namespace {

using namespace vt::schema;
using Table = std::vector<std::vector<std::string>>;

// Puts the column name in place of each "$", so "[$PATH]" with C11 gives "[C11PATH]". The search
// restarts from the front after each replacement, so a column name that itself holds "$" would
// keep the loop running for ever.
std::string With(std::string text, const std::string& column) {
  for (std::size_t p; (p = text.find('$')) != std::string::npos;) text.replace(p, 1, column);
  return text;
}

class ColumnsTest : public SchemaTest {
 protected:
  // Goes through the component alone, which supplies both the connection and the dialect. An empty
  // constraint asks for a name made from the table and the column.
  int Add(const std::string& table, const std::string& column, const std::string& constraint,
          const std::string& label, int length, const std::string& defaultText) {
    return AddSysColumn(*v_, table, column, constraint, label, length, defaultText);
  }
  // Unlike Add, this hands over the connection and the dialect name explicitly. An empty filter
  // means that the type's own null test picks the rows.
  int Fill(const std::string& table, const std::string& column, const std::string& label,
           const std::string& d, const std::string& filter = "") {
    return FillColumnNulls(*v_, connection_.get(), v_->Sys_DatabaseClass(), table, column, label, d, filter);
  }
};
// Runs each TEST_P of this fixture once per dialect. The expected statements therefore come in
// pairs, chosen through Access().
INSTANTIATE_TEST_SUITE_P(Dialects, ColumnsTest, ::testing::Values("access", "sqlserver"));

struct ColumnCase {
  const char* label;
  // For 字符型, 0 means the full width, Varchar(255), while 10 gives Varchar(10).
  int length;
  // The text "NULL" stands for no default given: it turns into empty text for 字符型, 0 for numbers
  // and false for 布尔型, while a date column then gets no default clause. A text that does not parse
  // as a number also ends as 0, as "abc" does for 整数型.
  const char* defaultText;
  // On SQL Server the default is a named constraint, VT_ plus table and column, except on date
  // columns, whose default is unnamed.
  const char* tsql;  // "$" is the column
  // Text columns are tested with IS NULL. The other types compare ISNULL(column, marker) with the
  // marker, so a row that already holds the marker is written as well. For dates and bits the
  // marker is the default itself, which makes that rewrite harmless; for numbers it is -88888.
  // Empty means that no fill statement is expected.
  const char* tsqlFill;
  const char* jet;
  // Access has a one-argument ISNULL, so no marker is needed and only real nulls match. Empty
  // again means no fill.
  const char* jetFill;
  const char* value;     // the row already there afterwards
  const char* jetValue;  // when Access differs
};

// Jet fills a new Yes/No column with No in the rows already there, so its null fill finds nothing.
const ColumnCase kColumns[] = {
    {"字符型", 0, "abc", "Alter Table [T] Add [$] Varchar(255) CONSTRAINT VT_T_$ Default('abc')",
     "Update [T] set [$]='abc' Where $ IS NULL",
     "Alter Table [T] Add [$] Varchar(255) Default \"abc\"", "Update [T] set [$]=\"abc\" Where ISNULL($)",
     "abc", nullptr},
    {"字符型", 10, "NULL", "Alter Table [T] Add [$] Varchar(10) CONSTRAINT VT_T_$ Default('')",
     "Update [T] set [$]='' Where $ IS NULL",
     "Alter Table [T] Add [$] Varchar(10) Default \"\"", "Update [T] set [$]=\"\" Where ISNULL($)", "",
     nullptr},
    {"备注型", 0, "it's \"q\"", "Alter Table [T] Add [$] ntext CONSTRAINT VT_T_$ Default('it''s \"q\"')",
     "Update [T] set [$]='it''s \"q\"' Where $ IS NULL",
     "Alter Table [T] Add [$] Memo Default \"it's \"\"q\"\"\"",
     "Update [T] set [$]=\"it's \"\"q\"\"\" Where ISNULL($)", "it's \"q\"", nullptr},
    {"日期型", 0, "2024-01-05", "Alter Table [T] Add [$] DateTime Default('2024-01-05')",
     "Update [T] set [$]='2024-01-05' Where ISNULL($,'2024-01-05')='2024-01-05'",
     "Alter Table [T] Add [$] DateTime Default #2024-01-05#",
     "Update [T] set [$]=#2024-01-05# Where ISNULL($)", "2024-01-05 00:00:00", nullptr},
    {"日期型", 0, "NULL", "Alter Table [T] Add [$] DateTime", "", "Alter Table [T] Add [$] DateTime", "",
     "\\N", nullptr},
    // A blank date default is no default: "Default ##" is no statement Access accepts.
    {"日期型", 0, "", "Alter Table [T] Add [$] DateTime", "", "Alter Table [T] Add [$] DateTime", "", "\\N",
     nullptr},
    {"布尔型", 0, "TRUE", "Alter Table [T] Add [$] bit CONSTRAINT VT_T_$ Default(1)",
     "Update [T] set [$]=1 Where ISNULL($,1)=1", "Alter Table [T] Add [$] logical Default TRUE",
     "Update [T] set [$]=TRUE Where ISNULL($)", "True", "False"},
    // The fill writes the literal of the default clause, whatever text the default was.
    {"布尔型", 0, "是", "Alter Table [T] Add [$] bit CONSTRAINT VT_T_$ Default(0)",
     "Update [T] set [$]=0 Where ISNULL($,0)=0", "Alter Table [T] Add [$] logical Default False",
     "Update [T] set [$]=False Where ISNULL($)", "False", nullptr},
    {"布尔型", 0, "true", "Alter Table [T] Add [$] bit CONSTRAINT VT_T_$ Default(0)",
     "Update [T] set [$]=0 Where ISNULL($,0)=0", "Alter Table [T] Add [$] logical Default true",
     "Update [T] set [$]=true Where ISNULL($)", "False", "False"},
    {"布尔型", 0, "NULL", "Alter Table [T] Add [$] bit CONSTRAINT VT_T_$ Default(0)",
     "Update [T] set [$]=0 Where ISNULL($,0)=0", "Alter Table [T] Add [$] logical Default False",
     "Update [T] set [$]=False Where ISNULL($)", "False", nullptr},
    // The path column is declared with an empty default; the rows there get the caller's.
    {"OLE型", 0, "x",
     "Alter Table [T] Add [$PATH] Varchar(255) CONSTRAINT VT_T_$PATH Default(''),[$OLE] Image",
     "Update [T] set [$PATH]='x' Where $PATH IS NULL",
     "Alter Table [T] Add [$PATH] Varchar(255) Default \"\",[$OLE] Image",
     "Update [T] set [$PATH]=\"x\" Where ISNULL($PATH)", "x", nullptr},
    {"OLE型", 0, "NULL",
     "Alter Table [T] Add [$PATH] Varchar(255) CONSTRAINT VT_T_$PATH Default(''),[$OLE] Image",
     "Update [T] set [$PATH]='' Where $PATH IS NULL",
     "Alter Table [T] Add [$PATH] Varchar(255) Default \"\",[$OLE] Image",
     "Update [T] set [$PATH]=\"\" Where ISNULL($PATH)", "", nullptr},
    {"数字型", 0, "NULL", "Alter Table [T] Add [$] Float CONSTRAINT VT_T_$ Default(0)",
     "Update [T] set [$]=0 Where ISNULL($,-88888)=-88888", "Alter Table [T] Add [$] Double Default 0",
     "Update [T] set [$]=0 Where ISNULL($)", "0", nullptr},
    {"数字型", 0, "2.5", "Alter Table [T] Add [$] Float CONSTRAINT VT_T_$ Default(2.5)",
     "Update [T] set [$]=2.5 Where ISNULL($,-88888)=-88888", "Alter Table [T] Add [$] Double Default 2.5",
     "Update [T] set [$]=2.5 Where ISNULL($)", "2.5", nullptr},
    {"整数型", 0, "abc", "Alter Table [T] Add [$] Integer CONSTRAINT VT_T_$ Default(0)",
     "Update [T] set [$]=0 Where ISNULL($,-88888)=-88888", "Alter Table [T] Add [$] Integer Default 0",
     "Update [T] set [$]=0 Where ISNULL($)", "0", nullptr},
    {"货币型", 0, "12.5", "Alter Table [T] Add [$] Money CONSTRAINT VT_T_$ Default(12.5)",
     "Update [T] set [$]=12.5 Where ISNULL($,-88888)=-88888", "Alter Table [T] Add [$] Money Default 12.5",
     "Update [T] set [$]=12.5 Where ISNULL($)", "12.5", nullptr},
};

TEST_P(ColumnsTest, AddColumnForEveryLabelFillsTheRowsThere) {
  connection_->Execute("CREATE TABLE [T] ([ID] integer)");
  connection_->Execute("INSERT INTO [T] ([ID]) VALUES (1)");
  // All cases share one table, which grows by a column or a pair per case; the counter keeps the
  // names apart, C1 for the first case and C11 for the first OLE one.
  int n = 0;
  for (const ColumnCase& c : kColumns) {
    const std::string column = "C" + std::to_string(++n);
    SCOPED_TRACE(std::string(c.label) + " " + c.defaultText);
    // Sent hands over the statements gathered so far and starts afresh. Calling it here drops what
    // the previous case left, so the comparison below sees this Add alone.
    Sent();
    ASSERT_EQ(Add("T", column, "", c.label, c.length, c.defaultText), kColumnDone);
    // The order matters: the column has to exist before the update can fill it. The fill is left
    // out where the case has none, as for a date without a default.
    std::vector<std::string> want{With(Access() ? c.jet : c.tsql, column)};
    const std::string fill = Access() ? c.jetFill : c.tsqlFill;
    if (!fill.empty()) want.push_back(With(fill, column));
    EXPECT_EQ(Sent(), want);
    // An OLE item becomes two columns, one ending in PATH and one in OLE. The default text lands
    // in the PATH one, so that is the one read back.
    const bool ole = std::string(c.label) == "OLE型";
    EXPECT_EQ(Scalar("SELECT [" + column + (ole ? "PATH" : "") + "] FROM [T]"),
              Access() && c.jetValue ? c.jetValue : c.value);
    // Adding the same item again must report that it exists. For OLE this holds although no column
    // is called plain C11, only C11PATH and C11OLE.
    EXPECT_EQ(Add("T", column, "", c.label, c.length, c.defaultText), kColumnExists);
  }
  // Empties the list so that the check after the next three calls covers just those calls.
  Sent();
  // The label must match exactly: "OLE" without 型 is as unknown as 图片型. Both are refused before
  // any statement is sent, and a missing table has a code of its own.
  EXPECT_EQ(Add("T", "C99", "", "OLE", 0, ""), kColumnFailed);
  EXPECT_EQ(Add("T", "C99", "", "图片型", 0, ""), kColumnFailed);
  EXPECT_EQ(Add("没有的表", "C99", "", "字符型", 0, ""), kColumnNoTable);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(SysColumnExists(*v_, "T", "C99"));
}

TEST_P(ColumnsTest, ConstraintNamesAndNamesThatNeedBrackets) {
  connection_->Execute("CREATE TABLE [数据表项目] ([ID] integer)");
  connection_->Execute("CREATE TABLE [数据表项目2] ([ID] integer)");
  connection_->Execute("INSERT INTO [数据表项目] ([ID]) VALUES (1)");
  Sent();
  // A given constraint name is still prefixed with VT_, which yields VT_VT_TABLE_FOR_ACCESS on SQL
  // Server. On Access the name does not appear in the statement at all.
  ASSERT_EQ(Add("数据表项目", "计算公式(ACCESS)", "VT_TABLE_FOR_ACCESS", "字符型", 0, "x"), kColumnDone);
  // With no name given, the constraint is built from table and column, and the parentheses turn
  // into underscores: 计算公式(SQL) gives 计算公式_SQL_.
  ASSERT_EQ(Add("数据表项目", "计算公式(SQL)", "", "字符型", 0, "y"), kColumnDone);
  // A name that is not a plain identifier is bracketed wherever it is written, bare or not.
  ASSERT_EQ(Add("数据表项目", "单 价", "", "货币型", 0, "1"), kColumnDone);
  // Kept in a variable because a second call to Sent would no longer return these statements.
  auto sent = Sent();
  if (Access()) {
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "Alter Table [数据表项目] Add [计算公式(ACCESS)] Varchar(255) Default \"x\"",
                        "Update [数据表项目] set [计算公式(ACCESS)]=\"x\" Where ISNULL([计算公式(ACCESS)])",
                        "Alter Table [数据表项目] Add [计算公式(SQL)] Varchar(255) Default \"y\"",
                        "Update [数据表项目] set [计算公式(SQL)]=\"y\" Where ISNULL([计算公式(SQL)])",
                        "Alter Table [数据表项目] Add [单 价] Money Default 1",
                        "Update [数据表项目] set [单 价]=1 Where ISNULL([单 价])"}));
  } else {
    // The space in 单 价 survives in the constraint name, so that name needs brackets too, whereas
    // the underscored one is written bare.
    EXPECT_EQ(
        sent,
        (std::vector<std::string>{
            "Alter Table [数据表项目] Add [计算公式(ACCESS)] Varchar(255) CONSTRAINT VT_VT_TABLE_FOR_ACCESS "
            "Default('x')",
            "Update [数据表项目] set [计算公式(ACCESS)]='x' Where [计算公式(ACCESS)] IS NULL",
            "Alter Table [数据表项目] Add [计算公式(SQL)] Varchar(255) CONSTRAINT "
            "VT_数据表项目_计算公式_SQL_ "
            "Default('y')",
            "Update [数据表项目] set [计算公式(SQL)]='y' Where [计算公式(SQL)] IS NULL",
            "Alter Table [数据表项目] Add [单 价] Money CONSTRAINT [VT_数据表项目_单 价] Default(1)",
            "Update [数据表项目] set [单 价]=1 Where ISNULL([单 价],-88888)=-88888"}));
    // Type D in sysobjects lists the default constraints. The names are stored without the
    // brackets they were written with.
    EXPECT_EQ(Rows("SELECT name FROM sysobjects WHERE xtype = 'D' ORDER BY name"),
              (Table{{"VT_VT_TABLE_FOR_ACCESS"}, {"VT_数据表项目_单 价"}, {"VT_数据表项目_计算公式_SQL_"}}));
  }
  EXPECT_EQ(Rows("SELECT [计算公式(ACCESS)], [计算公式(SQL)], [单 价] FROM [数据表项目]"),
            (Table{{"x", "y", "1"}}));
  // Constraint names are unique per database on SQL Server: a repeated one fails and adds nothing.
  EXPECT_EQ(Add("数据表项目2", "备注", "VT_TABLE_FOR_ACCESS", "字符型", 0, ""),
            Access() ? kColumnDone : kColumnFailed);
  // The refused statement leaves no half-made column behind: on SQL Server 备注 is absent
  // afterwards.
  EXPECT_EQ(SysColumnExists(*v_, "数据表项目2", "备注"), Access());
  // A name with "]" inside.
  EXPECT_EQ(Add("数据表项目2", "a]b", "", "整数型", 0, "3"), kColumnDone);
  // Only the outer pair of brackets is taken off, so "[a]b]" finds the column a]b.
  EXPECT_TRUE(SysColumnExists(*v_, "数据表项目2", "[a]b]"));
}

TEST_P(ColumnsTest, FillColumnNullsCodesAndWhatItOverwrites) {
  connection_->Execute("CREATE TABLE [T] ([ID] integer, [N] integer, [S] varchar(10), [D] datetime)");
  // Row 1 holds real nulls, row 2 the look-alikes (the marker number and the word NULL), and row 3
  // ordinary values that a fill without a filter must leave alone.
  connection_->Execute("INSERT INTO [T] ([ID], [N], [S]) VALUES (1, NULL, NULL)");
  connection_->Execute("INSERT INTO [T] ([ID], [N], [S]) VALUES (2, -88888, 'NULL')");
  connection_->Execute("INSERT INTO [T] ([ID], [N], [S]) VALUES (3, 5, 'x')");
  EXPECT_EQ(Fill("T", "N", "整数型", "7"), kColumnDone);
  EXPECT_EQ(Fill("T", "S", "字符型", "空"), kColumnDone);
  // SQL Server's number test also takes the suite's marker -88888 as null; a text "NULL" is a value.
  if (Access())
    EXPECT_EQ(Rows("SELECT [N], [S] FROM [T] ORDER BY [ID]"),
              (Table{{"7", "空"}, {"-88888", "NULL"}, {"5", "x"}}));
  else
    EXPECT_EQ(Rows("SELECT [N], [S] FROM [T] ORDER BY [ID]"), (Table{{"7", "空"}, {"7", "NULL"}, {"5", "x"}}));
  Sent();
  // A filter replaces the null test instead of narrowing it. Row 3 holds 5, not null, and is still
  // overwritten with 9.
  EXPECT_EQ(Fill("T", "N", "整数型", "9", "[ID] = 3"), kColumnDone);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"Update [T] set [N]=9 Where [ID] = 3"}));
  EXPECT_EQ(Scalar("SELECT [N] FROM [T] WHERE [ID] = 3"), "9");
  Sent();
  EXPECT_EQ(Fill("T", "N", "整数型", "1; DELETE FROM [T]"), kColumnDone);  // not a number: 0
  // The bare N in the test is intended: a plain identifier is written without brackets there,
  // while the set clause always has them.
  EXPECT_EQ(Sent()[0], Access() ? "Update [T] set [N]=0 Where ISNULL(N)"
                                : "Update [T] set [N]=0 Where ISNULL(N,-88888)=-88888");
  // A date default of "NULL" or blank leaves nothing to write, so the call reports done without
  // sending a statement.
  EXPECT_EQ(Fill("T", "D", "日期型", "NULL"), kColumnDone);
  EXPECT_EQ(Fill("T", "D", "日期型", " "), kColumnDone);
  EXPECT_TRUE(Sent().empty());
  // A missing table and a missing column have separate codes. An OLE label looks for the PATH
  // column, so it reports N as missing although N exists, and an unknown label counts as failed.
  EXPECT_EQ(Fill("U", "N", "整数型", "1"), kColumnNoTable);
  EXPECT_EQ(Fill("T", "X", "整数型", "1"), kColumnMissing);
  EXPECT_EQ(Fill("T", "N", "OLE型", "1"), kColumnMissing);
  EXPECT_EQ(Fill("T", "N", "附件型", "1"), kColumnFailed);
  EXPECT_TRUE(Sent().empty());
  // The filter goes into the statement as given, so a wrong column in it fails in the engine. That
  // comes back as a code, not as an exception.
  EXPECT_EQ(Fill("T", "N", "整数型", "1", "no_such = 1"), kColumnFailed);
  // All three rows are still there, so the DELETE inside the earlier default text was not run.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM [T]"), (Table{{"3"}}));
}

TEST_P(ColumnsTest, ColumnExistsNormalisesBracketedNames) {
  connection_->Execute("CREATE TABLE [客户] ([名称] varchar(10), [Phone] varchar(10))");
  // Names match without regard to case or surrounding spaces, with or without brackets, and a
  // bracketed table prefix is dropped.
  for (const char* name : {"名称", "PHONE", " phone ", "[Phone]", "[客户].[名称]"}) {
    EXPECT_TRUE(ColumnExists(connection_.get(), "客户", name)) << name;
  }
  // A prefix without brackets is not split off, so 客户.名称 is looked up as one name. An unclosed
  // bracket or an empty name finds nothing.
  for (const char* name : {"客户.名称", "[名称", "", "地址"}) {
    EXPECT_FALSE(ColumnExists(connection_.get(), "客户", name)) << name;
  }
  EXPECT_FALSE(ColumnExists(connection_.get(), "没有的表", "名称"));
  // A null connection is an accepted input and answers false.
  EXPECT_FALSE(ColumnExists(nullptr, "客户", "名称"));
  EXPECT_TRUE(SysColumnExists(*v_, "客户", "名称"));
  EXPECT_TRUE(SysTableExists(*v_, "客户"));
  // The whole table name has to match; 客 is only the beginning of 客户.
  EXPECT_FALSE(SysTableExists(*v_, "客"));
}

}  // namespace
}  // namespace vt_test
