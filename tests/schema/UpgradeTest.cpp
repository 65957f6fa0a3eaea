// The system structure upgrade on an older suite database, on both embedded engines.

#include <sys/types.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "UpgradeFixture.h"
#include "framework/Veltrane.h"
#include "schema/Columns.h"
#include "schema/SchemaCli.h"
#include "schema/Upgrade.h"

namespace {

using vt::framework::TVeltrane;

// An added column: name, data-type label, text length (字符型 only) and the value a new row gets.
struct Col {
  const char* name;
  const char* label;
  // Zero makes ExpectAdded expect 255 for a text column; it is not looked at for the other labels.
  int length = 0;
  const char* fresh = nullptr;  // null: the label's own empty value
};

// Runs the structure upgrade on a small old database, once for each dialect. A test builds the
// tables with OldSuite, runs the step with Upgraded, and then compares rows, the recorded
// statements in sent_, the messages in notes_ or a whole Snapshot. The INI file and the program
// file made in SetUp decide whether a run is due, so tests steer that by rewriting CHANGEDATE in
// the INI file.
class Upgrade : public vt_test::UpgradeDbTest {
 protected:
  void SetUp() override {
    UpgradeDbTest::SetUp();
    ini_ = (dir_ / "suite.ini").string();
    // There is no STRUCTURE section yet, so no earlier run is on record and the first one is due.
    std::ofstream(ini_) << "[PARAM]\n";
    v_->SetIni_IniFilePath(ini_);
    // The program was last written on the clock's day: every run on that day is due.
    exe_ = (dir_ / "suite-program").string();
    std::ofstream(exe_) << "x";
    // The tm fields count years from 1900 and months from 0, so 11 is December and the file is
    // dated 2026-12-16 07:00. The value -1 leaves the question of daylight saving to mktime.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 16;
    tm.tm_hour = 7;
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    utime(exe_.c_str(), &times);
  }

  // A database of an older suite version: system tables lacking columns, an old 数据表子表, dictionary
  // codes with dots, the old 数据字典 tree, one user table.
  // `multiFormula`: whether 数据表项目 has 多表联合计算公式 already.
  void OldSuite(bool multiFormula = true) {
    // The three column types used below, each in the dialect's own spelling.
    std::string text = T("Varchar(255)", "varchar(255)"), memo = T("Memo", "ntext"), flag = T("logical", "bit");
    Run({"CREATE TABLE [数据表信息] (" + Key() + ", [数据表编号] " + text + ", [数据表名称] " + text + ", [类型] " + text + ")",
         "CREATE TABLE [数据表项目] (" + Key() + ", [数据表编号] " + text + ", [项目名称] " + text + ", [数据类型] " +
             text + ", [是否显示于列表中] " + flag + ", [允许重复值] " + flag + ", [自动编号] " + flag +
             ", [计算公式] " + memo + (multiFormula ? ", [多表联合计算公式] " + memo : "") + ", [相关字典] " + text + ")",
         "CREATE TABLE [数据表子表] (" + Key() + ", [数据表编号] " + text + ", [子表名称] " + text + ")",
         "CREATE TABLE [VT_DATADICT_ITEM] (" + Key() + ", [代码] " + text + ", [分级名称] " + text + ")",
         "CREATE TABLE [数据表提醒] (" + Key() + ", [提醒名称] " + text + ")",
         "CREATE TABLE [数据指令] (" + Key() + ", [指令名称] " + text + ")",
         "CREATE TABLE [数据字典] ([ID] Integer, [PID] Integer, [ShowLevel] Integer, [CAPTION] " + text +
             ", [IsLockCaption] " + flag + ", [IsLockItem] " + flag + ")",
         "CREATE TABLE [人事档案] (" + Key() + ", [姓名] " + text + ")"});
    // The rows are picked to hit the branches of the data updates: a type that is NULL, empty or
    // already set; an ordinary item, a separator line and an automatically numbered one; codes
    // with none, one and two dots; and a dictionary tree three levels deep.
    Run({"INSERT INTO [数据表信息] ([数据表编号], [类型]) VALUES ('001', NULL)",
         "INSERT INTO [数据表信息] ([数据表编号], [类型]) VALUES ('002', '')",
         "INSERT INTO [数据表信息] ([数据表编号], [类型]) VALUES ('003', '报表')",
         "INSERT INTO [数据表项目] ([项目名称], [数据类型], [是否显示于列表中], [允许重复值], [自动编号], [计算公式], "
         "[相关字典]) VALUES ('姓名', '字符型', " +
             True() + ", " + True() + ", " + False() + ", 'a+1', '职务')",
         "INSERT INTO [数据表项目] ([项目名称], [数据类型], [是否显示于列表中], [允许重复值], [自动编号]) VALUES "
         "('---', '分隔线', " + False() + ", " + False() + ", " + False() + ")",
         "INSERT INTO [数据表项目] ([项目名称], [数据类型], [是否显示于列表中], [允许重复值], [自动编号], [相关字典]) "
         "VALUES ('编号', '字符型', " + False() + ", " + False() + ", " + True() + ", '部门')",
         "INSERT INTO [数据表子表] ([数据表编号], [子表名称]) VALUES ('001', '旧子表')",
         "INSERT INTO [VT_DATADICT_ITEM] ([代码], [分级名称]) VALUES ('01.2', 'a.b')",
         "INSERT INTO [VT_DATADICT_ITEM] ([代码], [分级名称]) VALUES ('7', 'c')",
         "INSERT INTO [VT_DATADICT_ITEM] ([代码], [分级名称]) VALUES ('1.2.10', 'x.y.z')",
         "INSERT INTO [数据表提醒] ([提醒名称]) VALUES ('合同到期')",
         "INSERT INTO [数据指令] ([指令名称]) VALUES ('清理')",
         "INSERT INTO [数据字典] VALUES (1, 0, 0, '职务', " + True() + ", " + False() + ")",
         "INSERT INTO [数据字典] VALUES (2, 1, 1, '经理', " + False() + ", " + False() + ")",
         "INSERT INTO [数据字典] VALUES (3, 2, 2, '副经理', " + False() + ", " + False() + ")",
         "INSERT INTO [数据字典] VALUES (4, 0, 0, '部门', " + False() + ", " + True() + ")",
         "INSERT INTO [数据字典] VALUES (5, 4, 1, '财务部', " + False() + ", " + False() + ")",
         "INSERT INTO [人事档案] ([姓名]) VALUES ('张三')"});
    // Guarded because the statement would fail on the variant that was built without this column.
    if (multiFormula) Run({"UPDATE [数据表项目] SET [多表联合计算公式] = 'm' WHERE [项目名称] = '姓名'"});
  }

  // Returns whether the upgrade ran, not whether it changed anything. The path of the program file
  // is passed in so that its date, and not that of the test binary, counts.
  bool Upgraded(bool force = false) { return vt::schema::UpgradeSystemStructure(*v_, force, exe_, &notes_); }

  // Every table (but `skip`) with its columns (name:kind) and rows.
  std::string Snapshot(const std::string& skip = {}) {
    // Two equal snapshots mean that no table, column, kind or row changed. Each table needs an
    // [ID] column, since the rows are sorted by it to make the text repeatable. A table is skipped
    // when the run in question is expected to alter it.
    std::ostringstream s;
    for (const auto& table : connection_->TableNames()) {
      if (table == skip) continue;
      vt::db::Query q(*connection_);
      q.SetSql("SELECT * FROM " + TVeltrane::BracketName(table) + " ORDER BY [ID]");
      q.Open();
      s << table << ":";
      for (std::size_t i = 0; i < q.FieldCount(); ++i) s << " " << q.FieldAt(i).Name() << ":" << q.FieldAt(i).KindName();
      s << "\n";
      for (; !q.Eof(); q.Next()) {
        // NULL is written as \N so that it differs from an empty string; a run that turned one
        // into the other would show up.
        for (std::size_t i = 0; i < q.FieldCount(); ++i)
          s << (i ? "|" : "  ") << (q.FieldAt(i).IsNull() ? "\\N" : q.FieldAt(i).AsString());
        s << "\n";
      }
    }
    return s.str();
  }

  // The columns from position `from` on, each with its kind (and size for text), and what a row inserted
  // with only `insert` set holds in them.
  void ExpectAdded(const std::string& table, std::size_t from, const std::string& insert, const std::vector<Col>& cols) {
    // The check leaves its row behind in the table, so any comparison of the old rows has to come
    // before it.
    SCOPED_TRACE(table);
    Run({"INSERT INTO " + TVeltrane::BracketName(table) + " " + insert});
    vt::db::Query q(*connection_);
    // The inserted row has the highest counter value, so descending order puts it first and no
    // further search is needed.
    q.SetSql("SELECT * FROM " + TVeltrane::BracketName(table) + " ORDER BY [ID] DESC");
    q.Open();
    // The count must match exactly, which also catches a column nobody listed. Being an ASSERT, it
    // leaves the function before FieldAt could go past the last field.
    ASSERT_EQ(q.FieldCount(), from + cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const Col& c = cols[i];
      vt::db::Field& f = q.FieldAt(from + i);
      std::string label = c.label;
      // Only text differs between the engines here: wide strings on Access, plain strings on SQL
      // Server. A label that matches none of the four tests is taken as a date.
      std::string kind = label == "字符型"   ? T("TWideStringField", "TStringField")
                         : label == "备注型" ? "TMemoField"
                         : label == "数字型" ? "TFloatField"
                         : label == "布尔型" ? "TBooleanField"
                                             : "TDateTimeField";
      // An explicit value in the list wins. Otherwise text and memo start empty, numbers at 0,
      // flags at False and dates at NULL, which is compared as \N.
      std::string fresh = c.fresh ? c.fresh
                          : label == "字符型" || label == "备注型" ? ""
                          : label == "数字型"                       ? "0"
                          : label == "布尔型"                       ? "False"
                                                                    : "\\N";
      EXPECT_EQ(f.Name(), c.name);
      EXPECT_EQ(f.KindName(), kind) << c.name;
      if (label == "字符型") {
        EXPECT_EQ(f.Size(), c.length ? c.length : 255) << c.name;
      }
      EXPECT_EQ(f.IsNull() ? "\\N" : f.AsString(), fresh) << c.name;
    }
  }

  // Gives the first field of each row, for queries that select a single column.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : Rows(sql)) out.push_back(row.at(0));
    return out;
  }

  std::string ini_, exe_;
  Lines notes_;
};

// The suffix is the test clock's time, 2026-12-16 08:05:09, written without separators. The name
// is therefore predictable here, but not in the command test, which runs on the system clock.
const char kOldSubTables[] = "数据表子表_旧_20261216080509";

// Compares the old rows first, then each table's added columns. That order matters, because
// ExpectAdded inserts a row into every table it looks at.
TEST_P(Upgrade, OlderSuiteDatabaseIsBroughtUpInOneRun) {
  OldSuite();
  EXPECT_TRUE(Upgraded());

  // Data fixes.
  EXPECT_EQ(Column("SELECT [类型] FROM [数据表信息] ORDER BY [ID]"), Lines({"数据表", "数据表", "报表"}));
  // The separator keeps 不允许重复值 at False although its 允许重复值 is False too, while 编号 with the same
  // flag gets True. 编号 is a text item as well, yet its 匹配输入 stays False, so the data type alone
  // does not decide that column.
  EXPECT_EQ(Rows("SELECT [是否显示于选择列表], [量改项目], [计算公式(ACCESS)], [计算公式(SQLSERVER)], "
                 "[多表联合计算公式(ACCESS)], [不允许重复值], [匹配输入], [显示名称], [显示颜色], [数据列表背景颜色], "
                 "[文件最大], [自动压缩为JPG格式], [最大宽度], [允许导入], [允许修改], [复制项目] FROM [数据表项目] ORDER BY [ID]"),
            (std::vector<Lines>{
                {"True", "True", "a+1", "a+1", "m", "False", "True", "姓名", "clBlack", "clWindow", "0", "True", "200", "True", "True", "False"},
                {"False", "True", "\\N", "\\N", "\\N", "False", "False", "---", "clBlack", "clWindow", "0", "True", "200", "True", "True", "False"},
                {"False", "True", "\\N", "\\N", "\\N", "True", "False", "编号", "clBlack", "clWindow", "0", "True", "200", "True", "True", "False"}}));
  // In a code with dots each part becomes 100000 plus its number, so 1.2.10 gives
  // 100001.100002.100010. All parts then have six digits and sort as text in numeric order, 2
  // before 10. The leading zero of 01 is lost on the way, and a code without a dot, such as 7, is
  // left alone.
  EXPECT_EQ(Rows("SELECT [代码], [代码序号], [全称] FROM [VT_DATADICT_ITEM] ORDER BY [ID]"),
            (std::vector<Lines>{{"01.2", "100001.100002", "a/b"}, {"7", "7", "c"}, {"1.2.10", "100001.100002.100010", "x/y/z"}}));
  // These are the values given to rows that existed before the run; rows inserted later start
  // differently, as the column check for this table shows.
  EXPECT_EQ(Rows("SELECT [默认导入模式], [子表是否显示信息栏], [信息窗口项目宽度], [默认子表显示高度比率] FROM [数据表信息] "
                 "WHERE [数据表编号] = '001'"),
            (std::vector<Lines>{{"模式一：以新增方式导入所有数据 [速度最快]推荐", "True", "140", "40"}}));
  EXPECT_EQ(Rows("SELECT [农历], [自动发送提醒邮件], [邮箱地址], [自动发送提醒短信], [手机号码], [短信内容] FROM [数据表提醒]"),
            (std::vector<Lines>{{"False", "False", "", "False", "", ""}}));
  // The single old command gets number 1, and its new command columns are empty rather than NULL.
  EXPECT_EQ(Rows("SELECT [序号], [SQL指令], [ACCESS指令13] FROM [数据指令]"), (std::vector<Lines>{{"1", "", ""}}));
  // The old sub-table table is kept under a dated name, its rows carried into the new one; the old
  // dictionary is left for the classified run.
  EXPECT_EQ(Rows(std::string("SELECT [ID], [数据表编号], [子表名称] FROM [") + kOldSubTables + "]"),
            (std::vector<Lines>{{"1", "001", "旧子表"}}));
  EXPECT_EQ(Rows("SELECT [数据表编号], [子表名称], [模块名称] FROM [数据表子表]"),
            (std::vector<Lines>{{"001", "旧子表", ""}}));
  // One message for the renaming and one for the copy. The second lists the columns the two forms
  // share; [ID] is not among them, so the new table numbers its rows itself.
  EXPECT_EQ(notes_, Lines({"旧格式的 [数据表子表] 已改名为 [数据表子表_旧_20261216080509] 保存(1 行),并建立了新的 [数据表子表]",
                           "已把 [数据表子表_旧_20261216080509] 的 1 行复制到新的 [数据表子表](列: [数据表编号],[子表名称])"}));
  // Without UseClassifiedDictionary the references keep their plain names, no class table is made
  // and no progress window opens.
  EXPECT_EQ(Column("SELECT [相关字典] FROM [数据表项目] ORDER BY [ID]"), Lines({"职务", "\\N", "部门"}));
  EXPECT_FALSE(TVeltrane::TableExists(connection_.get(), "VT_DATADICT_CLASS"));
  EXPECT_TRUE(progress_.windows().empty());

  // Added columns with their kinds and defaults.
  ExpectAdded("数据表项目", 10, "([项目名称]) VALUES ('新')",
              {{"是否显示于选择列表", "布尔型"}, {"量改项目", "布尔型"}, {"多表联合计算公式(ACCESS)", "备注型"},
               {"多表联合计算公式(SQLSERVER)", "备注型"}, {"计算公式(ACCESS)", "备注型"}, {"计算公式(SQLSERVER)", "备注型"},
               {"AddOperator", "字符型", 50}, {"AddDateTime", "日期型"}, {"LastModOperator", "字符型", 50},
               {"LastModDateTime", "日期型"}, {"不允许重复值范围", "字符型", 255}, {"不允许重复值", "布尔型"},
               {"匹配输入", "布尔型"}, {"复制项目", "布尔型"}, {"文件最大", "数字型"}, {"自动压缩为JPG格式", "布尔型"},
               {"最大宽度", "数字型"}, {"最大高度", "数字型"}, {"是否必存在于同步项目中", "布尔型"}, {"只能选择", "布尔型"},
               {"是否展开", "布尔型"}, {"是否只展开一级", "布尔型"}, {"允许导入", "布尔型"}, {"显示名称", "字符型", 50},
               {"增减属性", "字符型", 50}, {"列组名称", "字符型", 50}, {"字典链接方式", "布尔型"}, {"默认标识项目", "布尔型"},
               {"导入必填项目", "布尔型"}, {"默认导出项目", "布尔型"}, {"是否接读卡器", "布尔型"}, {"默认查询项目", "布尔型"},
               {"允许修改", "布尔型"}, {"保存条件", "备注型"}, {"保存条件说明", "备注型"},
               {"显示颜色", "字符型", 50, "clBlack"}, {"数据列表背景颜色", "字符型", 50, "clWindow"},
               {"合并重复值", "布尔型"}, {"自身项目值加入过滤树", "布尔型"}});
  // Position 4 follows the counter and the three old columns. A new row starts with 0 in 信息窗口项目宽度
  // and 默认子表显示高度比率, whereas the old row was given 140 and 40: those numbers are written to
  // existing rows and are not column defaults.
  ExpectAdded("数据表信息", 4, "([数据表编号]) VALUES ('004')",
              {{"权限项目", "字符型"}, {"默认导入模式", "字符型"}, {"数据添加时默认自动计算", "布尔型"},
               {"子表是否显示信息过滤栏", "布尔型"}, {"子表是否显示信息栏", "布尔型"}, {"可初始化", "布尔型"},
               {"权限范围_数据维护_过滤条件", "备注型"}, {"权限范围_数据维护_过滤信息", "备注型"},
               {"权限范围_数据报表_过滤条件", "备注型"}, {"权限范围_数据报表_过滤信息", "备注型"},
               {"信息窗口项目宽度", "数字型"}, {"默认显示子表", "布尔型"}, {"默认子表显示高度比率", "数字型"}});
  // For a table the run itself creates, the listed columns start at position 1, right after the
  // counter.
  ExpectAdded("VT_TABLE_IDLIST", 1, "([ID_NO]) VALUES ('')", {{"ID_NO", "字符型"}, {"ID_ID", "数字型"}});
  // Position 3 follows the counter, 代码 and 分级名称, the columns the old table had.
  ExpectAdded("VT_DATADICT_ITEM", 3, "([代码]) VALUES ('9')",
              {{"代码序号", "字符型"}, {"全称", "字符型"}, {"分类号", "字符型", 50}, {"分类综合名称", "字符型"}});
  ExpectAdded("数据表显示属性", 1, "([管理员]) VALUES ('')",
              {{"管理员", "字符型"}, {"数据表编号", "字符型"}, {"数据表名称", "字符型"}, {"对应表", "字符型"},
               {"项目名称", "备注型"}, {"项目列表宽度", "备注型"}});
  // Run 1 creates 数据统计表 after the step that gives it 允许二次统计: the next run adds that.
  ExpectAdded("数据统计表", 1, "([数据表编号]) VALUES ('')",
              {{"数据表编号", "字符型"}, {"数据表名称", "字符型"}, {"对应表", "字符型"}, {"序号", "数字型"},
               {"统计表名称", "字符型"}, {"日期范围类型", "字符型"}, {"默认范围项目", "字符型"}, {"备注", "备注型"},
               {"是否锁定", "布尔型"}});
  // The names 数据统计表 holds do not keep these columns from its parameter table or the sub-tables.
  ExpectAdded("数据统计表参数项目", 1, "([数据表编号]) VALUES ('')",
              {{"数据表编号", "字符型"}, {"数据表名称", "字符型"}, {"对应表", "字符型"}, {"序号", "数字型"},
               {"参数项目名称", "字符型"}, {"参数项目类型", "字符型"}, {"默认值", "字符型"}, {"相关字典", "字符型"},
               {"链接项目", "字符型"}, {"链接条件", "备注型"}, {"有效值列表", "备注型"}, {"备注", "备注型"},
               {"是否锁定", "布尔型"}, {"字典链接方式", "布尔型"}});
  ExpectAdded("数据表子表", 1, "([数据表编号]) VALUES ('')",
              {{"数据表编号", "字符型"}, {"数据表名称", "字符型"}, {"对应表", "字符型"}, {"序号", "数字型"},
               {"模块名称", "字符型"}, {"子表名称", "字符型"}, {"链接条件", "备注型"}, {"链接项目", "备注型"},
               {"隐藏项目", "备注型"}, {"同步主表公式ACCESS", "备注型"}, {"同步主表公式SQLSERVER", "备注型"},
               {"可新增", "布尔型"}, {"可修改", "布尔型"}, {"可删除", "布尔型"}, {"可导入", "布尔型"},
               {"显示为子表", "布尔型"}, {"隐藏链接项目", "布尔型"}, {"同步主表状态", "布尔型"}, {"同步子表状态", "布尔型"},
               {"同步删除子表", "布尔型"}, {"是否锁定", "布尔型"}});
  // The template name is the one width that depends on the dialect, 100 on Access and 50 on SQL
  // Server.
  ExpectAdded("数据表导出模板", 1, "([数据表编号]) VALUES ('')",
              {{"数据表编号", "字符型", 50}, {"数据表名称", "字符型", 100}, {"对应表", "字符型", 100},
               {"导出模板名称", "字符型", Access() ? 100 : 50}, {"更新时间", "日期型"}, {"模板项目信息", "备注型"}});
  ExpectAdded("数据表提醒", 2, "([提醒名称]) VALUES ('')",
              {{"农历", "布尔型"}, {"自动发送提醒邮件", "布尔型"}, {"邮箱地址", "字符型"}, {"自动发送提醒短信", "布尔型"},
               {"手机号码", "字符型"}, {"短信内容", "备注型"}});
  std::vector<Col> commands = {{"序号", "数字型"}};
  std::vector<std::string> names;
  // Builds SQL指令, SQL指令2 up to SQL指令13, then the same series for ACCESS; the first of each series
  // carries no number.
  for (const char* d : {"SQL", "ACCESS"})
    for (int n = 1; n <= 13; ++n) names.push_back(std::string(d) + "指令" + (n == 1 ? "" : std::to_string(n)));
  // Col stores bare pointers, so they are taken only once names is complete. Growing the vector
  // afterwards would move the strings and could leave the pointers dangling.
  for (const auto& n : names) commands.push_back({n.c_str(), "备注型"});
  ExpectAdded("数据指令", 2, "([指令名称]) VALUES ('')", commands);
  // The single row is the one ExpectAdded inserted above; the run leaves this table empty.
  EXPECT_EQ(Column("SELECT [ID_ID] FROM [VT_TABLE_IDLIST]"), Lines({"0"}));

  // The pinyin function is checked on SQL Server only, as Access gets no support objects.
  if (!Access()) {
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sysobjects WHERE ID = OBJECT_ID('VT_TOPY_SHORT')"), "1");
    EXPECT_EQ(Scalar("SELECT dbo.VT_TOPY_SHORT(N'重庆市')"), "CQS");
  }
  // The run records its date, in the short date format the fixture sets. The due check of the next
  // run reads this entry.
  EXPECT_EQ(v_->IniReadString("STRUCTURE", "CHANGEDATE"), "2026/12/16");
}

// Fixes the sequence of the steps, which later steps depend on: a column must exist before it is
// filled, and the old sub-table must be copied before it is dropped. The list holds only starts of
// statements, so the tail of a long one is not checked here.
TEST_P(Upgrade, StatementsGoOutInStepOrder) {
  OldSuite();
  // Drops the statements that built the old database, so that the search starts with the upgrade's
  // own.
  sent_.clear();
  Upgraded();
  const std::string q = v_->SysStringQuote();
  // Fills in the dialect's string quote and its literals for true and false, so one list serves
  // both engines.
  auto x = [&](std::string s) {
    s = TVeltrane::ReplaceText(s, "{q}", q, true);
    s = TVeltrane::ReplaceText(s, "{T}", True(), true);
    return TVeltrane::ReplaceText(s, "{F}", False(), true);
  };
  Lines expected = {
      x("Update [数据表信息] Set [类型] = {q}数据表{q} Where [类型] IS NULL Or [类型] = {q}{q}"),
      "Update [数据表项目] SET [是否显示于选择列表] = [是否显示于列表中]",
      x("Update [数据表项目] SET [量改项目] = {T}"),
      "Update [数据表项目] SET [多表联合计算公式(ACCESS)] = [多表联合计算公式], [多表联合计算公式(SQLSERVER)] = [多表联合计算公式]",
      "Update [数据表项目] SET [计算公式(ACCESS)] = [计算公式], [计算公式(SQLSERVER)] = [计算公式]",
      "CREATE TABLE [VT_TABLE_IDLIST]",
      "Update [VT_DATADICT_ITEM] SET [代码序号] = [代码]",
      Access() ? "Update [VT_DATADICT_ITEM] SET [全称] = [分级名称]"
               : "Update [VT_DATADICT_ITEM] SET [全称] = REPLACE([分级名称], '.', '/')",
      "CREATE TABLE [数据表显示属性]",
      "CREATE TABLE [数据统计表]",
      "CREATE TABLE [数据统计表参数项目]",
      x("Update [数据统计表参数项目] set [字典链接方式]={F}"),
      // The old table is copied whole under its new name before it is dropped; its counter becomes a number.
      std::string("CREATE TABLE [") + kOldSubTables + "] ([ID] " + T("Integer", "Bigint") +
          ", [数据表编号] Varchar(255), [子表名称] Varchar(255))",
      std::string("INSERT INTO [") + kOldSubTables + "] ([ID],[数据表编号],[子表名称]) SELECT [ID],[数据表编号],[子表名称] "
          "FROM [数据表子表]",
      "Drop Table [数据表子表]",
      "CREATE TABLE [数据表子表]",
      std::string("INSERT INTO [数据表子表] ([数据表编号],[子表名称]) SELECT [数据表编号],[子表名称] FROM [") +
          kOldSubTables + "]",
      x("Update [数据表项目] Set [不允许重复值] = {F} Where [数据类型] = '分隔线' Or [允许重复值] = {T}"),
      x("Update [数据表项目] Set [不允许重复值] = {T} Where [数据类型] <> '分隔线' And [允许重复值] = {F}"),
      x("Update [数据表项目] Set [匹配输入] = {T} Where [数据类型] = {q}字符型{q}"),
      x("Update [数据表项目] set [自身项目值加入过滤树]={F}"),
      x("Update [数据表信息] set [权限项目]={q}{q}"),
      "Update [数据表信息] Set [默认子表显示高度比率] = 40",
      Access() ? "CREATE TABLE [数据表导出模板](ID Counter PRIMARY KEY)"
               : "CREATE TABLE [数据表导出模板](ID Bigint IDENTITY NOT NULL CONSTRAINT CT_ID_OUTEXCEL PRIMARY KEY)",
      x("Update [数据表提醒] set [农历]={F}"),
      x("Update [数据表提醒] set [自动发送提醒邮件]={F},[邮箱地址]={q}{q}"),
      x("Update [数据表提醒] set [自动发送提醒短信]={F},[手机号码]={q}{q}"),
      Access() ? "Update [数据表项目] set [显示名称]=[项目名称] where ISNULL(显示名称)"
               : "Update [数据表项目] set [显示名称]=[项目名称] where ISNULL(显示名称,'')=''",
      x("Update [数据表项目] set [显示颜色]={q}clBlack{q},[数据列表背景颜色]={q}clWindow{q} where ( [显示颜色] IS NULL ) Or "
        "([显示颜色]={q}{q})"),
      "Update [数据指令] Set [序号] = 1",
  };
  // On Access the six columns of the export template go out in one statement directly after the
  // table is created. Index 24 is the place behind that CREATE TABLE, the 24th entry, so an entry
  // added earlier in the list moves it. On SQL Server the pinyin function is expected after
  // everything else.
  if (Access())
    expected.insert(expected.begin() + 24,
                    "Alter Table [数据表导出模板] Add [数据表编号] Varchar(50) Default \"\",[数据表名称] Varchar(100) Default "
                    "\"\",[对应表] Varchar(100) Default \"\",[导出模板名称] Varchar(100) Default \"\",[更新时间] "
                    "DateTime,[模板项目信息] Memo Default \"\"");
  else
    expected.push_back("CREATE function [dbo].[VT_TOPY_SHORT](@str nvarchar(4000))");
  // Each expected statement (or its start) is found after the previous one.
  std::size_t at = 0;
  // Looks for each start from where the last match ended. Statements in between, such as the ones
  // that add columns, are passed over, and no statement can satisfy two entries.
  for (const auto& e : expected) {
    while (at < sent_.size() && sent_[at].rfind(e, 0) != 0) ++at;
    // Stops at the first entry not found, since at has then reached the end and every later entry
    // would fail as well.
    ASSERT_LT(at, sent_.size()) << "not sent in order: " << e;
    ++at;
  }
  // Constraint names on SQL Server: the stored form "VT_" + name, and table and column where the stored
  // name is taken by an earlier table.
  if (!Access()) {
    auto added = [&](const std::string& start) {
      for (const auto& s : sent_)
        if (s.rfind(start, 0) == 0) return s;
      return std::string("<none>");
    };
    // The prefix is doubled because the given name already begins with VT_ and the stored form
    // puts another one in front.
    EXPECT_NE(added("Alter Table [数据表项目] Add [是否显示于选择列表]").find("VT_VT_TABLE_SHOWINSELLIST"), std::string::npos);
    EXPECT_NE(added("Alter Table [数据表项目] Add [计算公式(ACCESS)]").find("VT_VT_TABLE_FOR_ACCESS"), std::string::npos);
    EXPECT_NE(added("Alter Table [数据统计表] Add [序号]").find("VT_SORTNO"), std::string::npos);
    // SQL Server wants constraint names unique in the schema, not just in the table. 数据统计表 has
    // already taken VT_SORTNO for its 序号, so the tables after it use their own table and column
    // name.
    EXPECT_NE(added("Alter Table [数据统计表参数项目] Add [序号]").find("VT_数据统计表参数项目_序号"), std::string::npos);
    EXPECT_NE(added("Alter Table [数据表子表] Add [序号]").find("VT_数据表子表_序号"), std::string::npos);
    EXPECT_NE(added("Alter Table [数据统计表参数项目] Add [是否锁定]").find("VT_数据统计表参数项目_是否锁定"), std::string::npos);
  }
}

// Three runs in a row: the second may only add the column that run 1 could not place, and the
// third must change nothing at all.
TEST_P(Upgrade, LaterRunsAddOnlyWhatTheStepOrderLeftAndLoseNothing) {
  OldSuite();
  Upgraded();
  // Rows entered between runs, one of them in the new sub-table. They would be lost if a later run
  // took that table for the old form again.
  Run({"INSERT INTO [数据表子表] ([子表名称], [模块名称]) VALUES ('新子表', '模块')",
       "INSERT INTO [数据统计表] ([统计表名称]) VALUES ('月报')"});
  // 数据统计表 is left out because the second run gives it one more column; everything else must stay
  // equal.
  const std::string first = Snapshot("数据统计表");
  // The run is due again although the INI file now holds this very date: a recorded date equal to
  // the program's does not hold it back.
  EXPECT_TRUE(Upgraded());
  EXPECT_EQ(Snapshot("数据统计表"), first);
  // 数据统计表 was created after the step that gives it 允许二次统计, so this run adds it.
  EXPECT_EQ(Rows("SELECT [统计表名称], [是否锁定], [允许二次统计] FROM [数据统计表]"),
            (std::vector<Lines>{{"月报", "False", "False"}}));
  const std::string second = Snapshot();

  // Only the third run's statements are of interest, the first one with no structure left to add.
  sent_.clear();
  EXPECT_TRUE(Upgraded());
  EXPECT_EQ(Snapshot(), second);
  Lines changes;
  for (const auto& s : sent_)
    if (s.rfind("Alter", 0) == 0 || s.rfind("ALTER", 0) == 0 || s.rfind("CREATE", 0) == 0 || s.rfind("Drop", 0) == 0 ||
        s.rfind("Update", 0) == 0)
      changes.push_back(s.substr(0, s.find(" Set ") == std::string::npos ? s.find(" set ") : s.find(" Set ")));
  // Each statement was cut before its Set, leaving the table name. Three updates still go out on a
  // settled database, and the equal snapshots show that they alter no value. Updates tied to a
  // newly added column are not repeated.
  EXPECT_EQ(changes, Lines({"Update [数据表信息]", "Update [数据表项目]", "Update [数据表项目]"}));
}

// Covers the conversion of the old dictionary tree into groups, classes and items over three runs:
// the first builds it, the second numbers the codes, and the third must leave it alone.
TEST_P(Upgrade, ClassifiedDictionaryIsBuiltOnceAndItsCodesNumberedByTheNextRun) {
  OldSuite();
  // Removed so that the run creates the items table itself, with the audit columns that the old
  // form lacks.
  Run({"DROP TABLE [VT_DATADICT_ITEM]"});
  v_->UseClassifiedDictionary = true;
  Upgraded();
  // The two top-level entries of the old tree become classes under one common group, and each
  // keeps its two lock flags.
  EXPECT_EQ(Rows("SELECT [序号], [名称], [全称], [锁定编辑本类名], [锁定编辑子项目] FROM [VT_DATADICT_CLASS] ORDER BY [序号]"),
            (std::vector<Lines>{{"1", "职务", "通用类型组.职务", "True", "False"}, {"2", "部门", "通用类型组.部门", "False", "True"}}));
  EXPECT_EQ(Rows("SELECT [代码], [上级代码], [分级名称], [综合名称], [AddOperator] FROM [VT_DATADICT_ITEM] ORDER BY [ID]"),
            (std::vector<Lines>{{"1.1.1", "", "经理", "1.1.1 经理", "管理员"},
                                {"1.1.1.1", "1.1.1", "经理.副经理", "1.1.1.1 副经理", "管理员"},
                                {"1.2.1", "", "财务部", "1.2.1 财务部", "管理员"}}));
  // A reference now names group, class and field, where it used to hold the class name alone. An
  // item without a reference stays NULL.
  EXPECT_EQ(Column("SELECT [相关字典] FROM [数据表项目] ORDER BY [ID]"),
            Lines({"通用类型组.职务.名称", "\\N", "通用类型组.部门.分级名称"}));
  for (const char* table : {"VT_DATADICT_GROUP", "VT_STRUCTUREPIC_PARAM"})
    EXPECT_EQ(connection_->ColumnNames(table).at(4), "LastModOperator") << table;
  EXPECT_EQ(connection_->ColumnNames("VT_STRUCTUREPIC_PARAM").back(), "ITEMColor");
  // The whole conversion reports through one window; the count is checked again at the end to show
  // that later runs do not open another.
  ASSERT_EQ(progress_.windows().size(), 1u);
  EXPECT_EQ(progress_.windows()[0]->log.front(), "range 1 8");

  // The items table came after the steps that number codes and fill full names: the next run does them.
  EXPECT_FALSE(vt::schema::SysColumnExists(*v_, "VT_DATADICT_ITEM", "代码序号"));
  Upgraded();
  // Numbered by the same rule as other codes: 1.2.1 becomes 100001.100002.100001. The dots of the
  // graded name become slashes in the full name.
  EXPECT_EQ(Rows("SELECT [代码序号], [全称] FROM [VT_DATADICT_ITEM] ORDER BY [ID]"),
            (std::vector<Lines>{{"100001.100001.100001", "经理"},
                                {"100001.100001.100001.100001", "经理/副经理"},
                                {"100001.100002.100001", "财务部"}}));
  const std::string second = Snapshot();
  Upgraded();
  EXPECT_EQ(Snapshot(), second);  // the references are not prefixed again
  EXPECT_EQ(progress_.windows().size(), 1u);
}

// Forcing adds two import columns to every table, user tables included, which an ordinary run does
// not do.
TEST_P(Upgrade, ForcedRunsGiveEveryTableTheImportTagsOnce) {
  OldSuite();
  // The table is really called odd]name; in brackets the closing one is doubled. A statement built
  // without that doubling would break on it.
  Run({"CREATE TABLE [odd]]name] (" + Key() + ")"});
  // This run is due without force and still leaves the user's table untouched, so the tags come
  // from force alone.
  EXPECT_TRUE(Upgraded(false));
  EXPECT_FALSE(vt::schema::SysColumnExists(*v_, "人事档案", "IMPORT_TAG"));
  EXPECT_TRUE(Upgraded(true));
  // Goes through all tables now present, including those the upgrade created and the sub-table set
  // aside. Counting to exactly 1 also rules out a column added twice.
  for (const auto& table : connection_->TableNames()) {
    auto columns = connection_->ColumnNames(table);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "IMPORT_TAG"), 1) << table;
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "IMPORT_STAG"), 1) << table;
  }
  EXPECT_EQ(Rows("SELECT [姓名], [IMPORT_TAG], [IMPORT_STAG] FROM [人事档案]"), (std::vector<Lines>{{"张三", "\\N", "\\N"}}));
  // On a second forced run the columns exist, and not one statement may mention them.
  sent_.clear();
  Upgraded(true);
  for (const auto& s : sent_) EXPECT_EQ(s.find("IMPORT_"), std::string::npos) << s;
}

TEST_P(Upgrade, NotDueDoesNothingAndNoIniFileRaises) {
  OldSuite();
  // One day later than the program file's date, so the program counts as already handled.
  v_->IniWriteString("STRUCTURE", "CHANGEDATE", "2026/12/17");
  sent_.clear();
  EXPECT_FALSE(Upgraded());
  // Not even a query goes out: the decision is made from the INI file and the program's date
  // before the database is asked anything.
  EXPECT_TRUE(sent_.empty());

  // A second component on the same connection that was never given an INI path. It is run with
  // force, which shows that forcing does not get round this requirement.
  TVeltrane fresh(ports_);
  fresh.SetSys_DatabaseClass(GetParam());
  fresh.SetSys_AdoConnection(connection_.get());
  try {
    vt::schema::UpgradeSystemStructure(fresh, true, exe_);
    // Without this line the test would pass if nothing were thrown.
    ADD_FAILURE() << "no INI file, no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), vt::framework::kIniMissing);
  }
  // Refused before the import tags, the first change a forced run makes.
  EXPECT_FALSE(vt::schema::SysColumnExists(*v_, "人事档案", "IMPORT_TAG"));
}

// The run is forced, so the import tags would be added early. An unchanged snapshot shows that the
// check for the old dictionary comes before them.
TEST_P(Upgrade, WhatRefusesTheRunDoesSoBeforeAnyChange) {
  // The classified dictionary is made from the old one: without it the run changes nothing.
  OldSuite();
  Run({"DROP TABLE [数据字典]"});
  const std::string before = Snapshot();
  v_->UseClassifiedDictionary = true;
  try {
    Upgraded(true);
    ADD_FAILURE() << "no old dictionary, no error";
  } catch (const std::exception& e) {
    // Only the table's name is looked for in the message, so the rest of the wording may change.
    EXPECT_NE(std::string(e.what()).find("[数据字典]"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(notes_.empty());
}

// The old table has 序号 as text, and one row holds 第二, which cannot become a number. The copy into
// the new form fails, yet the run must succeed and every old row must survive in the table set
// aside.
TEST_P(Upgrade, OldSubTableRowsTheNewColumnsCannotTakeStayInTheTableSetAside) {
  OldSuite();
  // Columns of every usual kind: the table set aside holds the same values in the same kinds.
  Run({"DROP TABLE [数据表子表]",
       "CREATE TABLE [数据表子表] (" + Key() + ", [子表名称] " + T("Varchar(20)", "nvarchar(20)") + ", [序号] " +
           T("Varchar(20)", "nvarchar(20)") + ", [可新增] " + T("logical", "bit") + ", [日期] DateTime, [金额] Money, " +
           "[比例] Float, [件数] Smallint, [说明] " + T("Memo", "ntext") + ", [图] Image)",
       "INSERT INTO [数据表子表] ([子表名称], [序号], [可新增], [日期], [金额], [比例], [件数], [说明]) VALUES ('甲', '1', " +
           True() + ", " + T("#2024-03-05 10:30:00#", "'2024-03-05 10:30:00'") + ", 12.5, 0.25, 7, '长文')",
       "INSERT INTO [数据表子表] ([子表名称], [序号], [可新增]) VALUES ('乙', '第二', " + False() + ")"});
  // Notes the field kinds before the run, to compare them with the copy. The loop starts at 1
  // because the counter becomes a plain number there and so may differ in kind.
  vt::db::Query before(*connection_);
  before.SetSql("SELECT * FROM [数据表子表]");
  before.Open();
  Lines kinds;
  for (std::size_t i = 1; i < before.FieldCount(); ++i) kinds.push_back(before.FieldAt(i).KindName());
  // Closed before the run, which drops the table this query reads.
  before.Close();
  EXPECT_TRUE(Upgraded());
  EXPECT_EQ(Rows(std::string("SELECT [ID], [子表名称], [序号], [可新增], [日期], [金额], [比例], [件数], [说明], [图] FROM [") +
                 kOldSubTables + "] ORDER BY [ID]"),
            (std::vector<Lines>{{"1", "甲", "1", "True", "2024-03-05 10:30:00", "12.5", "0.25", "7", "长文", "\\N"},
                                {"2", "乙", "第二", "False", "\\N", "\\N", "\\N", "\\N", "\\N", "\\N"}}));
  vt::db::Query aside(*connection_);
  aside.SetSql(std::string("SELECT * FROM [") + kOldSubTables + "]");
  aside.Open();
  Lines asideKinds;
  for (std::size_t i = 1; i < aside.FieldCount(); ++i) asideKinds.push_back(aside.FieldAt(i).KindName());
  EXPECT_EQ(asideKinds, kinds);
  // The first row would have converted, with 1 as its number, but the copy is all or nothing and
  // the new table stays empty.
  EXPECT_TRUE(Rows("SELECT * FROM [数据表子表]").empty());
  ASSERT_EQ(notes_.size(), 2u);
  // Only the start is compared, because the text after the colon gives the reason for the failure.
  EXPECT_EQ(notes_[1].rfind("旧的行未能复制到新的 [数据表子表],仍保存在 [数据表子表_旧_20261216080509] 中: ", 0), 0u)
      << notes_[1];
  // The next run finds the new form and leaves both tables as they are (数据统计表 gets what run 1 left).
  const std::string after = Snapshot("数据统计表");
  // Emptied so that a message from the next run would stand out; none is expected, as the new
  // table is no longer taken for the old form.
  notes_.clear();
  EXPECT_TRUE(Upgraded());
  EXPECT_EQ(Snapshot("数据统计表"), after);
  EXPECT_TRUE(notes_.empty());
}

// A run is not rolled back when a step fails: what came before it stays, and the steps after it
// wait for the next run.
TEST_P(Upgrade, AFailingFixEndsTheRunAndTheNextRunGoesOn) {
  // Without the formula column, the copy into the dialect columns fails after they were added.
  OldSuite(false);
  // The columns are added first and filled afterwards from 多表联合计算公式, which this database does not
  // have, so the update raises an error.
  EXPECT_ANY_THROW(Upgraded());
  EXPECT_TRUE(vt::schema::SysColumnExists(*v_, "数据表项目", "多表联合计算公式(SQLSERVER)"));
  // The step for the single-table formulas comes later and was not reached.
  EXPECT_FALSE(vt::schema::SysColumnExists(*v_, "数据表项目", "计算公式(ACCESS)"));
  // The next run skips the step whose columns exist, and adds the formula column further on.
  EXPECT_TRUE(Upgraded());
  EXPECT_TRUE(vt::schema::SysColumnExists(*v_, "数据表项目", "计算公式(ACCESS)"));
  // The column was added by the second run, with empty text and not NULL in the rows already
  // there.
  EXPECT_EQ(Column("SELECT [多表联合计算公式] FROM [数据表项目] ORDER BY [ID]"), Lines({"", "", ""}));
  // Also empty: these columns existed when the second run started, so it skipped the whole step,
  // copy included.
  EXPECT_EQ(Column("SELECT [多表联合计算公式(ACCESS)] FROM [数据表项目] ORDER BY [ID]"), Lines({"", "", ""}));
}

// Runs the same upgrade through the command line and checks the exit code and both streams.
// Results go to out; progress and errors go to err.
TEST_P(Upgrade, CommandPrintsWhetherTheRunHappened) {
  OldSuite();
  Run({"DROP TABLE [VT_DATADICT_ITEM]"});  // made anew, with its audit columns, for the classified dictionary
  // The command opens its own connection from this text, on the engine settings the fixture
  // registered as the default. That is how v_ and connection_ can see what it did.
  const std::string connection = ConnectionText("work");
  std::ostringstream out, err;
  Lines args = {"upgrade", "--connection", connection, "--ini", ini_, "--exe", exe_, "--classified-dictionary"};
  EXPECT_EQ(vt::schema::RunSchemaCommand(args, out, err), 0) << err.str();
  // The command runs on the system clock: the name set aside carries its time.
  const std::string aside = "[数据表子表_旧_";
  // Asserted because the name is cut out from this position; with npos substr would throw.
  const auto stamp = out.str().find(aside);
  ASSERT_NE(stamp, std::string::npos) << out.str();
  // After the fixed beginning come 14 digits of date and time and the closing bracket, 15 bytes in
  // all. The name read here is then used to check the rest of the output, so no clock value has to
  // be known.
  const std::string name = out.str().substr(stamp, aside.size() + 15);
  // The two messages come first, one per line, and the line saying that the upgrade was carried
  // out ends the output.
  EXPECT_EQ(out.str(), "旧格式的 [数据表子表] 已改名为 " + name + " 保存(1 行),并建立了新的 [数据表子表]\n已把 " + name +
                           " 的 1 行复制到新的 [数据表子表](列: [数据表编号],[子表名称])\n结构升级已执行\n");
  EXPECT_NE(err.str().find("正在进行【数据字典】结构升级处理,请稍候......"), std::string::npos);
  EXPECT_TRUE(TVeltrane::TableExists(connection_.get(), "VT_DATADICT_CLASS"));

  // Replaces the whole file with a date far ahead, so that the run is not due on the system clock
  // either.
  std::ofstream(ini_) << "[STRUCTURE]\nCHANGEDATE=2099-01-01\n";
  out.str("");
  EXPECT_EQ(vt::schema::RunSchemaCommand({"upgrade", "--connection", connection, "--ini", ini_, "--exe", exe_}, out, err), 0);
  // A run that is not due is a normal outcome: exit code 0 and a line saying so.
  EXPECT_EQ(out.str(), "结构升级未到期\n");

  err.str("");
  // Without the INI option the command returns 1 and writes the error to err; no exception reaches
  // the caller.
  EXPECT_EQ(vt::schema::RunSchemaCommand({"upgrade", "--connection", connection, "--exe", exe_}, out, err), 1);
  EXPECT_NE(err.str().find(vt::framework::kIniMissing), std::string::npos);
  // A forced run with a wrong INI file is refused before it gives any table the import tags.
  err.str("");
  const std::string wrongIni = (dir_ / "no-such.ini").string();
  EXPECT_EQ(vt::schema::RunSchemaCommand({"upgrade", "--force", "--connection", connection, "--ini", wrongIni, "--exe", exe_},
                                         out, err),
            1);
  EXPECT_NE(err.str().find(vt::framework::kIniMissing), std::string::npos);
  // Read through the fixture's own component, since the command worked on the same database.
  EXPECT_FALSE(vt::schema::SysColumnExists(*v_, "人事档案", "IMPORT_TAG"));
  EXPECT_EQ(vt::schema::RunSchemaCommand({"upgrade", "--help"}, out, err), 0);
  EXPECT_NE(out.str().find("用法: veltrane schema upgrade"), std::string::npos);
}

// Each test runs once per engine. The parameter is also the database class that the tests hand to
// a component of their own.
INSTANTIATE_TEST_SUITE_P(BothDialects, Upgrade, ::testing::Values("access", "sqlserver"));

}  // namespace
