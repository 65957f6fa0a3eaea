// The data dictionary restructuring on both embedded engines.

#include <algorithm>
#include <sstream>

#include "UpgradeFixture.h"
#include "schema/Dictionary.h"
#include "schema/SchemaCli.h"

namespace {

// Builds the old tree table, the table whose items refer to dictionaries, and the three empty
// target tables. The tests fill the old side with Old and Reference, run the restructuring and
// read the new side back.
class Dictionary : public vt_test::UpgradeDbTest {
 protected:
  void SetUp() override {
    // The base has to run first, because the tables below are created through its connection.
    UpgradeDbTest::SetUp();
    std::string text = T("Varchar(255)", "nvarchar(255)"), memo = T("Memo", "ntext"), flag = T("logical", "bit");
    // The closing parenthesis at the end finishes the CREATE TABLE, so audit must come last in
    // each statement that uses it.
    std::string audit = ", [AddDateTime] DateTime, [AddOperator] Varchar(50), [LastModDateTime] DateTime, "
                        "[LastModOperator] Varchar(50))";
    // The ID of 数据字典 is a plain integer, not a counter, so that Old can choose the ids and build
    // any parent links it needs, loops included.
    Run({"CREATE TABLE [数据字典] ([ID] Integer, [PID] Integer, [ShowLevel] Integer, [CAPTION] " + text +
             ", [IsLockCaption] " + flag + ", [IsLockItem] " + flag + ")",
         "CREATE TABLE [数据表项目] (" + Key() + ", [项目名称] " + text + ", [相关字典] " + text + ")",
         "CREATE TABLE [VT_DATADICT_GROUP] (" + Key() + ", [序号] Integer, [名称] " + text + ", [备注] " + memo +
             audit,
         "CREATE TABLE [VT_DATADICT_CLASS] (" + Key() + ", [组序] Integer, [组名] " + text +
             ", [序号] Integer, [名称] " + text + ", [全称] " + text + ", [锁定编辑本类名] " + flag +
             ", [锁定编辑子项目] " + flag + ", [备注] " + memo + ", [约束信息] " + memo + audit,
         "CREATE TABLE [VT_DATADICT_ITEM] (" + Key() + ", [组序] Integer, [组名] " + text + ", [类序] Integer, [类名] " +
             text + ", [序号] Integer, [上级代码] " + text + ", [代码] " + text + ", [名称] " + text +
             ", [综合名称] " + text + ", [分级名称] " + text + ", [备注] " + memo + ", [约束信息] " + memo +
             ", [ImageIndexField] Integer" + audit});
  }
  // A pid of 0 means no parent, and level 0 marks a top row. The item lock is stored as false in
  // all rows made here.
  void Old(int id, int pid, int level, const std::string& caption, bool lockCaption = false) {
    Run({"INSERT INTO [数据字典] ([ID], [PID], [ShowLevel], [CAPTION], [IsLockCaption], [IsLockItem]) VALUES (" +
         std::to_string(id) + ", " + std::to_string(pid) + ", " + std::to_string(level) + ", " +
         Q(caption) + ", " +
         (lockCaption ? True() : False()) + ", " + False() + ")"});
  }
  // A null pointer stores NULL while "" stores empty text; the restructuring must leave each of
  // them as it was.
  void Reference(const std::string& item, const char* dictionary) {
    Run({"INSERT INTO [数据表项目] ([项目名称], [相关字典]) VALUES (" + Q(item) + ", " +
         (dictionary ? Q(dictionary) : std::string("NULL")) + ")"});
  }
};

TEST_P(Dictionary, OldTreeBecomesGroupClassesAndDepthFirstItems) {
  // A (1) holds a1 (2) and a2 (4), a1 holds x (3); B (5) holds nothing.
  Old(1, 0, 0, "A", true);
  Old(2, 1, 1, "a1");
  Old(3, 2, 2, "x");
  Old(4, 1, 1, "a2");
  Old(5, 0, 0, "B");
  // A reference gains the group in front and a field name behind. Names that contain 部门, such as
  // 某部门表, end in 分级名称 and the other one in 名称. Neither 部门 nor 某部门表 is in the old tree, so a
  // reference needs no matching row to be rewritten.
  Reference("甲", "A");
  Reference("乙", "部门");
  Reference("丙", "某部门表");
  Reference("丁", "");
  Reference("戊", nullptr);

  vt::schema::RestructureDataDictionary(*v_);

  EXPECT_EQ(Joined("SELECT [序号], [名称], [AddOperator], [LastModOperator] FROM [VT_DATADICT_GROUP]"),
            Lines({"1|通用类型组|管理员|管理员"}));
  EXPECT_EQ(Joined("SELECT [组序], [组名], [序号], [名称], [全称], [锁定编辑本类名], [锁定编辑子项目] FROM "
                 "[VT_DATADICT_CLASS] ORDER BY [序号]"),
            Lines({"1|通用类型组|1|A|通用类型组.A|True|False", "1|通用类型组|2|B|通用类型组.B|False|False"}));
  EXPECT_EQ(Joined("SELECT [组序], [组名], [类序], [类名], [上级代码], [序号], [代码], [名称], [综合名称], [分级名称], "
                 "[ImageIndexField] FROM [VT_DATADICT_ITEM] ORDER BY [ID]"),
            Lines({"1|通用类型组|1|A||1|1.1.1|a1|1.1.1 a1|a1|0", "1|通用类型组|1|A|1.1.1|1|1.1.1.1|x|1.1.1.1 x|a1.x|0",
                   "1|通用类型组|1|A||2|1.1.2|a2|1.1.2 a2|a2|0"}));
  // 备注 and 约束信息 are written as empty text; a NULL would show as \N, as it does for 戊 below.
  EXPECT_EQ(Joined("SELECT [AddDateTime], [LastModDateTime], [备注], [约束信息] FROM [VT_DATADICT_ITEM] WHERE [名称] = 'x'"),
            Lines({"2026-12-16 08:05:09|2026-12-16 08:05:09||"}));
  EXPECT_EQ(Joined("SELECT [项目名称], [相关字典] FROM [数据表项目] ORDER BY [ID]"),
            Lines({"甲|通用类型组.A.名称", "乙|通用类型组.部门.分级名称", "丙|通用类型组.某部门表.分级名称", "丁|",
                   "戊|\\N"}));

  ASSERT_EQ(progress_.windows().size(), 1u);
  const auto& dialog = *progress_.windows()[0];
  EXPECT_EQ(dialog.options.captions, Lines({"正在进行【数据字典】结构升级处理,请稍候......"}));
  EXPECT_FALSE(dialog.options.abortButton);
  // The upper bound follows the number of top rows, not of all rows. The tests fit 4 plus 2 for
  // each top row: none gives 4, one gives 6, and A and B here give 8.
  EXPECT_EQ(dialog.log.front(), "range 1 8");
  EXPECT_EQ(dialog.position[0], 8);
  EXPECT_EQ(dialog.log.back(), "close");
  EXPECT_FALSE(dialog.alive);

  // Each level's query, then each item right before its children.
  Lines order;
  // The trace holds every statement, so only the tree queries and the item inserts are picked out.
  // Comparing rfind at position 0 with 0 is a test for a prefix.
  for (const auto& s : sent_)
    if (s.rfind("Select * from [数据字典]", 0) == 0 || s.rfind("Insert Into [VT_DATADICT_ITEM]", 0) == 0)
      order.push_back(s.substr(0, 40));
  EXPECT_EQ(order.size(), 9u);  // the top query, 5 child queries (A, a1, x, a2, B), 3 items
  // This is compared character for character, including the two spaces before [AddDateTime].
  const std::string classes = "Insert Into [VT_DATADICT_CLASS]([组序], [组名], [序号], [名称], [全称], [锁定编辑本类名], "
                              "[锁定编辑子项目], [备注], [约束信息],  [AddDateTime]";
  // One insert for each top row, A and B.
  EXPECT_EQ(std::count_if(sent_.begin(), sent_.end(), [&](const std::string& s) { return s.rfind(classes, 0) == 0; }), 2);
}

TEST_P(Dictionary, CaptionsAndOperatorWithQuotesAreStoredAsTheyAre) {
  // The dialects quote text with different characters, Access with double quotes and SQL Server
  // with single ones. Having both in the data means that each dialect meets its own quote and has
  // to double it.
  v_->OperatorName = "O'Neil \"Jr\"";
  Old(1, 0, 0, "它's \"引号\"");
  Old(2, 1, 1, "b'); DROP TABLE [数据表项目]; --");
  vt::schema::RestructureDataDictionary(*v_);
  EXPECT_EQ(Joined("SELECT [名称], [全称], [AddOperator] FROM [VT_DATADICT_CLASS]"),
            Lines({"它's \"引号\"|通用类型组.它's \"引号\"|O'Neil \"Jr\""}));
  EXPECT_EQ(Joined("SELECT [名称], [分级名称] FROM [VT_DATADICT_ITEM]"),
            Lines({"b'); DROP TABLE [数据表项目]; --|b'); DROP TABLE [数据表项目]; --"}));
  // The caption of the item was stored as text and not run, so the table it mentions still exists.
  EXPECT_TRUE(vt::framework::TVeltrane::TableExists(connection_.get(), "数据表项目"));
}

TEST_P(Dictionary, ParentLinksThatLoopAreCutWhereTheyReturn) {
  // A's parent is its own grandchild, and B is its own parent.
  Old(1, 3, 0, "A");
  Old(2, 1, 1, "a1");
  Old(3, 2, 2, "x");
  Old(5, 5, 0, "B");
  Old(6, 5, 1, "b1");
  vt::schema::RestructureDataDictionary(*v_);
  // Following the links from x leads back to A, and from B to B itself. Neither turns up again as
  // an item, and the repeated B uses up no position, so b1 is still 1.2.1.
  EXPECT_EQ(Joined("SELECT [代码], [分级名称] FROM [VT_DATADICT_ITEM] ORDER BY [ID]"),
            Lines({"1.1.1|a1", "1.1.1.1|a1.x", "1.2.1|b1"}));
}

TEST_P(Dictionary, EmptyOldDictionaryLeavesTheGroupAndStillRewritesReferences) {
  // A leftover class that must go even though the empty old tree offers nothing to replace it.
  Run({"INSERT INTO [VT_DATADICT_CLASS] ([名称]) VALUES ('旧')"});
  Reference("甲", "A");
  vt::schema::RestructureDataDictionary(*v_);
  EXPECT_EQ(Joined("SELECT [名称] FROM [VT_DATADICT_GROUP]"), Lines({"通用类型组"}));
  EXPECT_TRUE(Joined("SELECT [名称] FROM [VT_DATADICT_CLASS]").empty());
  EXPECT_TRUE(Joined("SELECT [名称] FROM [VT_DATADICT_ITEM]").empty());
  EXPECT_EQ(Joined("SELECT [相关字典] FROM [数据表项目]"), Lines({"通用类型组.A.名称"}));
  EXPECT_EQ(progress_.windows()[0]->log.front(), "range 1 4");
}

TEST_P(Dictionary, AFailingStatementUndoesEverythingAndRaises) {
  Old(1, 0, 0, "A");
  Old(2, 1, 1, "a1");
  Reference("甲", "A");
  // A row from before the run. It has to be back afterwards, which shows that clearing the target
  // tables is undone together with the inserts.
  Run({"INSERT INTO [VT_DATADICT_GROUP] ([名称]) VALUES ('旧组')"});
  // The items table lacks a column the inserts name: the first item insert fails.
  Run({"DROP TABLE [VT_DATADICT_ITEM]", "CREATE TABLE [VT_DATADICT_ITEM] (" + Key() + ", [代码] " +
                                             T("Varchar(255)", "nvarchar(255)") + ")",
       "INSERT INTO [VT_DATADICT_ITEM] ([代码]) VALUES ('9')"});
  try {
    vt::schema::RestructureDataDictionary(*v_);
    ADD_FAILURE() << "a failed insert, no error";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // The message carries the start of the statement that failed. Only the heading of the reason
    // is checked after it, since the text that follows depends on the engine.
    EXPECT_EQ(message.rfind("字典结构升级失败,所有改动已撤销。\n语句: Insert Into [VT_DATADICT_ITEM]", 0), 0u) << message;
    EXPECT_NE(message.find("\n原因: "), std::string::npos) << message;
  }
  // By the time the item insert fails, the group and the class have been written. All four tables
  // must read as they did before the call, and no transaction may stay open.
  EXPECT_EQ(Joined("SELECT [名称] FROM [VT_DATADICT_GROUP]"), Lines({"旧组"}));
  EXPECT_TRUE(Joined("SELECT [名称] FROM [VT_DATADICT_CLASS]").empty());
  EXPECT_EQ(Joined("SELECT [代码] FROM [VT_DATADICT_ITEM]"), Lines({"9"}));
  EXPECT_EQ(Joined("SELECT [相关字典] FROM [数据表项目]"), Lines({"A"}));
  EXPECT_FALSE(connection_->InTransaction());
  // Asserted before indexing, as windows()[0] needs an entry. The progress window has to be closed
  // on the failing path too.
  ASSERT_EQ(progress_.windows().size(), 1u);
  EXPECT_FALSE(progress_.windows()[0]->alive);
}

TEST_P(Dictionary, MissingTablesAreNamedBeforeAnythingChanges) {
  Old(1, 0, 0, "A");
  Reference("甲", "A");
  // The tables are dropped one after another and not restored. In the second round 数据字典 is still
  // missing, yet the message names VT_DATADICT_CLASS, so the target tables are checked ahead of
  // the old one.
  for (const char* table : {"数据字典", "VT_DATADICT_CLASS"}) {
    Run({std::string("DROP TABLE [") + table + "]"});
    try {
      vt::schema::RestructureDataDictionary(*v_);
      ADD_FAILURE() << table << " missing, no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("数据库中没有表 [") + table + "],字典结构升级没有进行,数据未作任何改动");
    }
    EXPECT_TRUE(Joined("SELECT [名称] FROM [VT_DATADICT_GROUP]").empty());
    EXPECT_EQ(Joined("SELECT [相关字典] FROM [数据表项目]"), Lines({"A"}));
  }
  // The check comes before the progress window is created, so a refused run shows none.
  EXPECT_TRUE(progress_.windows().empty());
}

}  // namespace

namespace {

TEST_P(Dictionary, CommandRunsOnTheConnectionWithProgressOnStandardError) {
  Old(1, 0, 0, "A");
  Old(2, 1, 1, "a1");
  std::ostringstream out, err;
  // The command gets only a connection text and opens its own connection, so the rows must already
  // be in the database. The result goes to out and the progress to err, which keeps out down to
  // the single closing line.
  EXPECT_EQ(vt::schema::RunSchemaCommand(
                {"restructure-dictionary", "--connection", ConnectionText("work"), "--operator", "张三"}, out, err),
            0)
      << err.str();
  EXPECT_EQ(out.str(), "字典结构升级完成\n");
  EXPECT_NE(err.str().find("正在进行【数据字典】结构升级处理,请稍候...... 6/6"), std::string::npos) << err.str();
  EXPECT_EQ(Joined("SELECT [代码], [AddOperator] FROM [VT_DATADICT_ITEM]"), Lines({"1.1.1|张三"}));
}

TEST_P(Dictionary, CommandOnADatabaseWithoutTheClassifiedTablesFailsAndChangesNothing) {
  Old(1, 0, 0, "A");
  Reference("甲", "A");
  Run({"DROP TABLE [VT_DATADICT_GROUP]", "DROP TABLE [VT_DATADICT_CLASS]"});
  std::ostringstream out, err;
  // Without --operator the command still gets as far as the table check. Of the two missing tables
  // the group one is reported, and the exit code is 1.
  EXPECT_EQ(vt::schema::RunSchemaCommand({"restructure-dictionary", "--connection", ConnectionText("work")}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "数据库中没有表 [VT_DATADICT_GROUP],字典结构升级没有进行,数据未作任何改动\n");
  EXPECT_EQ(Joined("SELECT [相关字典] FROM [数据表项目]"), Lines({"A"}));
}

// A plain TEST, since neither call reaches a database: help returns 0 without a connection, while
// leaving out --connection otherwise is an error with code 1.
TEST(DictionaryCommand, HelpAndUsageErrors) {
  std::ostringstream out, err;
  EXPECT_EQ(vt::schema::RunSchemaCommand({"restructure-dictionary", "--help"}, out, err), 0);
  EXPECT_NE(out.str().find("用法: veltrane schema restructure-dictionary"), std::string::npos);
  EXPECT_EQ(vt::schema::RunSchemaCommand({"restructure-dictionary"}, out, err), 1);
  EXPECT_NE(err.str().find("缺少 --connection"), std::string::npos);
}

}  // namespace

namespace {
// Runs each TEST_P of Dictionary once per dialect, including those in the second block above.
INSTANTIATE_TEST_SUITE_P(BothDialects, Dictionary, ::testing::Values("access", "sqlserver"));
}  // namespace
