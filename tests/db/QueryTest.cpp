// Query as the services drive it, on the embedded Access engine: fields, appending and editing, the
// failure paths of assignment and Post, client-side Sort and Filter, and the statement trace.
#include <gtest/gtest.h>

#include "EmbeddedTestSupport.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"

using namespace vt::db;

namespace {

// Gives each test a new database with four rows and an open trace. The rows get the IDs 1 to 4 in
// insertion order, and tests rely on that: the row named Nut is 3 and the next one added is 5. The
// columns include a repeated 数量 and nulls, so that ties and null ordering show in sorts.
class QueryTest : public vt::db::testing::EmbeddedTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the paths, settings and clock used below come from it.
    EmbeddedTest::SetUp();
    engines::CreateAccessDatabase(Path("q.mdb"), "");
    con_ = std::make_unique<Connection>(std::make_shared<EngineSettings>(settings_));
    con_->SetClock(&clock_);
    con_->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("q.mdb"));
    con_->SetTrace([this](const std::string& s) { trace_.push_back(s); });
    con_->Execute(
        "CREATE TABLE [货品]([ID] Counter PRIMARY KEY, [名称] Text(20) NOT NULL, [数量] Short, [价格] Currency, "
        "[显示序号] Long)");
    const char* rows[] = {"('螺丝', 5, 1.25, 3)", "('bolt', 40, 0.5, 1)", "('Nut', NULL, 0.1, 2)", "('垫圈', 5, 2, NULL)"};
    for (const char* r : rows)
      con_->Execute(std::string("INSERT INTO [货品]([名称],[数量],[价格],[显示序号]) VALUES ") + r);
    // Drops the setup's own statements, so a test can compare the whole trace with what it ran.
    trace_.clear();
  }

  // The values of one column over the rows as the query now shows them.
  std::vector<std::string> Column(Query& q, const std::string& name) {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next())
      out.push_back(q.FieldByName(name).IsNull() ? "NULL" : q.FieldByName(name).AsString());
    return out;
  }

  std::unique_ptr<Connection> con_;
  std::vector<std::string> trace_;
};

TEST_F(QueryTest, OpensWithCountKindsAndTypedReads) {
  Query q(*con_);
  q.SetSql("select * from [货品] order by [ID]");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 4);
  // Opening and counting must cost a single statement.
  EXPECT_EQ(trace_, std::vector<std::string>{"select * from [货品] order by [ID]"});
  ASSERT_EQ(q.FieldCount(), 5u);
  EXPECT_STREQ(q.FieldAt(0).KindName(), "TAutoIncField");
  EXPECT_STREQ(q.FieldByName("数量").KindName(), "TSmallintField");
  EXPECT_STREQ(q.FieldByName("价格").KindName(), "TBCDField");
  EXPECT_EQ(q.FieldByName("名称").AsString(), "螺丝");
  EXPECT_DOUBLE_EQ(q.FieldByName("价格").AsFloat(), 1.25);
  // FindField reports a missing name with null, FieldByName with an exception.
  EXPECT_EQ(q.FindField("缺少"), nullptr);
  EXPECT_THROW(q.FieldByName("缺少"), DbError);
  EXPECT_EQ(Column(q, "数量"), (std::vector<std::string>{"5", "40", "NULL", "5"}));
  EXPECT_EQ(q.FieldByName("数量").AsInteger(), 0) << "at the end the fields read as empty";
}

TEST_F(QueryTest, AppendPostsAndAFailedAssignmentLeavesTheFieldUnset) {
  Query q(*con_);
  // One row is enough here, as the query serves only to supply the fields and take the append.
  q.SetSql("select Top 1 * from [货品]");
  q.Open();
  q.Append();
  q.FieldByName("名称").SetValue("新");
  EXPECT_THROW(q.FieldByName("数量").SetValue("many"), ConversionError);
  EXPECT_TRUE(q.FieldByName("数量").IsNull());
  // 70000 is beyond a Short's limit of 32767, so the range is checked at assignment and not left
  // to Post.
  EXPECT_THROW(q.FieldByName("数量").SetValue(70000), ConversionError);
  q.FieldByName("价格").SetValue("3.10");
  q.Post();
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 5) << "the posted row shows the number the engine gave it";
  Query check(*con_);
  check.SetSql("select * from [货品] where [ID] = 5");
  check.Open();
  ASSERT_FALSE(check.Eof());
  EXPECT_TRUE(check.FieldByName("数量").IsNull());
  // Currency counts ten-thousandths: 3.10 is 31000.
  EXPECT_EQ(check.FieldByName("价格").Value(), Variant(Currency{31000}));
}

TEST_F(QueryTest, AFailingPostRaisesAndCancelDiscardsTheRow) {
  Query q(*con_);
  q.SetSql("select Top 1 * from [货品]");
  q.Open();
  q.Append();
  q.FieldByName("数量").SetValue(1);  // [名称] is required
  EXPECT_THROW(q.Post(), DbError);
  // A refused Post keeps the row pending, so the caller may correct it and post again or cancel.
  EXPECT_EQ(q.state(), Query::State::Insert);
  q.Cancel();
  EXPECT_EQ(q.state(), Query::State::Browse);
  EXPECT_THROW(q.FieldByName("名称").SetValue("x"), DbError) << "no assignment outside Append/Edit";
  Query count(*con_);
  count.SetSql("select count(*) as n from [货品]");
  count.Open();
  EXPECT_EQ(count.FieldAt(0).AsInteger(), 4);
}

TEST_F(QueryTest, RowsPostedInATransactionStayOnCommitAndGoOnRollback) {
  // Runs a new query each time, so the number comes from the database and not from rows q holds.
  auto count = [this] {
    Query c(*con_);
    c.SetSql("select count(*) as n from [货品]");
    c.Open();
    return c.FieldAt(0).AsInteger();
  };
  Query q(*con_);
  q.SetSql("select Top 1 * from [货品]");
  q.Open();
  auto post = [&q](const char* name) {
    q.Append();
    if (name != nullptr) q.FieldByName("名称").SetValue(name);
    q.Post();
  };

  // The returned 1 is the transaction's nesting level.
  EXPECT_EQ(con_->BeginTrans(), 1);
  EXPECT_TRUE(con_->InTransaction());
  EXPECT_THROW(con_->BeginTrans(), DbError) << "transactions do not nest";
  post("甲");
  // A row the engine refuses undoes only itself; the rows around it stay in the transaction.
  EXPECT_THROW(post(nullptr), DbError);
  // The refused row is still pending in q and has to be dropped before the next append.
  q.Cancel();
  post("乙");
  // 甲 took 5, so the refused row used up no number.
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 6) << "the posted row shows its number inside the transaction too";
  con_->CommitTrans();
  EXPECT_FALSE(con_->InTransaction());
  // The four starting rows plus 甲 and 乙.
  EXPECT_EQ(count(), 6);

  con_->BeginTrans();
  post("丙");
  con_->Execute("CREATE TABLE [临时]([ID] Counter PRIMARY KEY)");
  con_->RollbackTrans();
  EXPECT_EQ(count(), 6);
  // An unknown table has no column names, which is how the test sees that it is gone.
  EXPECT_TRUE(con_->ColumnNames("临时").empty()) << "data definition is undone with the rows";
  post("丁");  // the append prepared before the rollback still works
  EXPECT_EQ(count(), 7);

  // Closing the connection undoes what was not committed.
  con_->BeginTrans();
  post("戊");
  con_->Close();
  EXPECT_FALSE(con_->InTransaction());
  // count() runs on the connection just closed, so opening a query must connect again by itself.
  EXPECT_EQ(count(), 7);
  EXPECT_THROW(con_->CommitTrans(), DbError);
  EXPECT_THROW(con_->RollbackTrans(), DbError);
}

// Rows kept back and written together: each keeps its own choice of assigned fields (defaults fill the
// others), the order stays, and a refused row goes alone.
TEST_F(QueryTest, QueuedRowsAreWrittenInOrderWithTheirDefaults) {
  con_->Execute("CREATE TABLE [队列]([ID] Counter PRIMARY KEY, [名称] Text(5) NOT NULL, [数] Long Default 7)");
  Query q(*con_);
  q.SetSql("select Top 1 * from [队列]");
  q.Open();
  constexpr int kRows = 200;
  auto keep = [&q](int i) {
    q.Append();
    // Row 77's name has six characters where the column takes five, so the engine refuses it. The
    // longest generated name, n200, has four.
    q.FieldByName("名称").SetValue(i == 77 ? std::string("太长的名称了") : "n" + std::to_string(i));
    // Every third row assigns 数 and the others leave it out, so neighbouring rows differ in their
    // assigned fields and must not share one statement's field list.
    if (i % 3 == 0) q.FieldByName("数").SetValue(i);
    q.Queue();
  };
  // This first batch has no bad row. Writing it separately makes row 77 the first of the second
  // batch, which shows that a refused row's index counts from the start of its own write.
  for (int i = 1; i <= 76; ++i) keep(i);
  EXPECT_TRUE(q.WriteQueued().empty());
  EXPECT_EQ(q.Queued(), 0u);
  q.Append();
  q.FieldByName("名称").SetValue("x");
  q.Cancel();
  EXPECT_EQ(q.Queued(), 0u) << "a cancelled append is not kept";
  for (int i = 77; i <= kRows; ++i) keep(i);
  // Rows 77 to 200 make 124.
  EXPECT_EQ(q.Queued(), static_cast<std::size_t>(kRows - 76));
  const auto refused = q.WriteQueued();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].index, 0u) << "the first row of that write";
  Query check(*con_);
  check.SetSql("select [名称], [数] from [队列] order by [ID]");
  check.Open();
  for (int i = 1; i <= kRows; ++i) {
    // Row 77 was never stored, so the cursor stays where it is and the next stored row is compared
    // with 78.
    if (i == 77) continue;
    ASSERT_FALSE(check.Eof());
    EXPECT_EQ(check.FieldByName("名称").AsString(), "n" + std::to_string(i));
    EXPECT_EQ(check.FieldByName("数").AsInteger(), i % 3 == 0 ? i : 7) << i;
    check.Next();
  }
  // Nothing may follow the 199 expected rows.
  EXPECT_TRUE(check.Eof());
}

TEST_F(QueryTest, APostedRowShowsItsDefaultsWhenRead) {
  con_->Execute("CREATE TABLE [默认]([ID] Counter PRIMARY KEY, [名称] Text(20) Default \"无\", [数] Long Default 7, [是] YesNo)");
  Query q(*con_);
  q.SetSql("select Top 1 * from [默认]");
  q.Open();
  // The first pass posts a row with no field assigned at all, the second overrides one default.
  // The table starts empty, so the numbers are 1 and 2.
  for (int i = 1; i <= 2; ++i) {
    q.Append();
    if (i == 2) q.FieldByName("数").SetValue(8);
    q.Post();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), i);
    EXPECT_EQ(q.FieldByName("名称").AsString(), "无");
    EXPECT_EQ(q.FieldByName("数").AsInteger(), i == 1 ? 7 : 8);
    // A YesNo column without a default reads as false, not null.
    EXPECT_EQ(q.FieldByName("是").Value(), Variant(false));
  }
}

TEST_F(QueryTest, EditWritesTheCurrentRowBack) {
  Query q(*con_);
  // The stored name is Nut, so this also depends on the engine comparing text without regard to
  // case.
  q.SetSql("select * from [货品] where [名称] = 'NUT'");
  q.Open();
  q.Edit();
  q.FieldByName("数量").SetValue(9);
  q.Post();
  // The held row shows the new value at once; the second query then confirms that it reached the
  // table.
  EXPECT_EQ(q.FieldByName("数量").AsInteger(), 9);
  Query check(*con_);
  check.SetSql("select [数量] from [货品] where [ID] = 3");
  check.Open();
  EXPECT_EQ(check.FieldAt(0).AsInteger(), 9);
}

TEST_F(QueryTest, HeldRowsAreOrderedAgainWithoutRunningTheStatementAgain) {
  Query q(*con_);
  q.SetSql("select * from [货品]");
  // Set before Open, so the sort has to be applied as the rows arrive.
  q.SetSort("[显示序号] ASC");
  q.Open();
  // 垫圈 has no 显示序号, and null sorts before every number when ascending.
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"垫圈", "bolt", "Nut", "螺丝"}));
  // Equal rows come in the statement's order, not in the order the last sort left.
  q.SetSort("[数量] DESC");
  // Column left the cursor at the end; sorting puts it back on the first row.
  EXPECT_EQ(q.FieldByName("名称").AsString(), "bolt");
  // 螺丝 and 垫圈 both have 5 and keep their statement order, although the previous sort had them the
  // other way round. The null goes last when descending.
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"bolt", "螺丝", "垫圈", "Nut"}));
  q.SetSort("");
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"螺丝", "bolt", "Nut", "垫圈"}));
  EXPECT_THROW(q.SetSort("[缺少] ASC"), DbError);
  // A refused sort must leave the order as it was.
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"螺丝", "bolt", "Nut", "垫圈"}));
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(trace_, (std::vector<std::string>{"select * from [货品]"}));
}

// Rows written through the row are traced as the statement each stands for: one line per posted row with
// its values (quotes doubled, password columns as ***), one per run of queued rows with parameter marks.
TEST_F(QueryTest, RowsWrittenThroughTheRowAreTraced) {
  con_->Execute("CREATE TABLE [账户]([ID] Counter PRIMARY KEY, [名称] Text(20), [登录密码] Text(20), [照片] OLEObject)");
  // Leaves the CREATE TABLE out of the comparison.
  trace_.clear();
  Query q(*con_);
  q.SetSql("select Top 1 * from [账户]");
  q.Open();
  q.Append();
  q.FieldByName("名称").SetValue("O'Brien");
  q.FieldByName("登录密码").SetValue("Secret-1");
  q.FieldByName("照片").SetValue(Variant(Bytes{0x01, 0xAB}));
  q.Post();
  // Reopening reads the row back from the table and adds the second select line, trace_[2].
  q.Close();
  q.Open();
  q.Edit();
  q.FieldByName("名称").SetValue(Variant());
  q.FieldByName("登录密码").SetValue("Secret-2");
  q.Post();
  // All three rows assign the same single field, so they form one run and give one trace line.
  for (int i = 0; i < 3; ++i) {
    q.Append();
    q.FieldByName("名称").SetValue("n" + std::to_string(i));
    q.Queue();
  }
  EXPECT_TRUE(q.WriteQueued().empty());
  ASSERT_EQ(trace_.size(), 5u);
  EXPECT_EQ(trace_[0], "select Top 1 * from [账户]");
  EXPECT_EQ(trace_[1], "INSERT INTO [账户] ([名称], [登录密码], [照片]) VALUES ('O''Brien', '***', 0x01AB)");
  EXPECT_EQ(trace_[2], trace_[0]);
  // rfind with position 0 tests only the start of the line, so the condition after WHERE is left
  // open. 照片 wasn't assigned in this edit and must not appear.
  EXPECT_EQ(trace_[3].rfind("UPDATE [账户] SET [名称] = NULL, [登录密码] = '***' WHERE ", 0), 0u) << trace_[3];
  EXPECT_EQ(trace_[4], "INSERT INTO [账户] ([名称]) VALUES (?)");
}

TEST_F(QueryTest, ClientSideSortAndFilter) {
  Query q(*con_);
  q.SetSql("select * from [货品]");
  q.Open();
  q.SetSort("[显示序号] ASC");
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"垫圈", "bolt", "Nut", "螺丝"}));
  q.SetSort("[数量] DESC, [名称] ASC");
  // The second key settles the tie at 5, which puts 垫圈 before 螺丝, unlike the statement's order.
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"bolt", "垫圈", "螺丝", "Nut"}));
  // Two rows match by 数量 and Nut by its name, where * stands for any run of characters and case is
  // ignored.
  q.SetFilter("[数量] = 5 OR [名称] LIKE 'n*'");
  EXPECT_EQ(q.RecordCount(), 4) << "a filter applies only while Filtered";
  q.SetFiltered(true);
  EXPECT_EQ(q.RecordCount(), 3);
  // The sort set earlier still holds for the filtered rows.
  EXPECT_EQ(Column(q, "名称"), (std::vector<std::string>{"垫圈", "螺丝", "Nut"}));
  q.SetSort("");
  q.SetFiltered(false);
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_THROW(q.SetSort("[缺少] ASC"), DbError);
}

}  // namespace
