// Reminder rule statements built for each rule type and run on the dialect's embedded engine with the clock
// fixed: each must select exactly the due rows. The machine's short date format is a two-digit-year one
// throughout, which the statements must not depend on.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ComponentDb.h"
#include "db/Variant.h"
#include "framework/DataQueryCode.h"
#include "messaging/ReminderQuery.h"

using namespace vt;
using messaging::ReminderRule;

namespace {

std::string Item(const std::string& name, const std::string& field) {
  return "[B_ITEMNAME]" + name + "[E_ITEMNAME],[B_FIELDNAME]" + field +
         "[E_FIELDNAME],[B_DATACLASS]字符型[E_DATACLASS]";
}

const std::vector<std::string> kItems = {Item("姓名", "XM"), Item("出生日期", "CSRQ"),
                                         Item("农历生日", "NLSR"), Item("工资", "GZ"), Item("部门", "BM")};
const char kSelectList[] = "[ID],[员工].[XM] As [姓名],[员工].[GZ] As [工资]";

class ReminderQueryTest : public vt_test::ComponentDbTest {
 protected:
  void SetUp() override {
    ComponentDbTest::SetUp();
    app_.SetShortDateFormat("MM/dd/yy");
    const std::string text = TextType(), date = Access() ? "DateTime" : "datetime",
                      number = Access() ? "Double" : "float";
    connection_->Execute("CREATE TABLE [员工]([ID] " + IntType() + ", [XM] " + text + ", [CSRQ] " + date +
                         ", [NLSR] " + date + ", [GZ] " + number + ", [BM] " + text + ")");
    // ID, name, solar birthday, lunar birthday, salary, department.
    const char* rows[][6] = {
        {"1", "'张三'", "2014-01-01", "1988-05-12", "5000", "'销售'"},
        {"2", "'李四'", "2014-06-15", "2024-05-10", "5000", "'财务'"},
        {"3", "'王五'", "2014-06-16", "2024-05-11", "6000", "'销售'"},
        {"4", "'赵六'", nullptr, nullptr, "NULL", "'销售'"},
        {"5", "'钱七'", "2020-01-02", "1988-05-20", "4000", "NULL"},
        {"6", "'孙八'", "2013-12-31", "2014-03-01", "5000.5", "'销售'"},
        {"7", "'周九'", "2024-06-18 10:00:00", "2014-05-10", "0", "'财务'"},
    };
    const std::string d = v_->SysDateQuote();
    for (const auto& r : rows) {
      auto date = [&](const char* v) { return v ? d + v + d : std::string("NULL"); };
      connection_->Execute("INSERT INTO [员工]([ID],[XM],[CSRQ],[NLSR],[GZ],[BM]) VALUES (" +
                           std::string(r[0]) + "," + r[1] + "," + date(r[2]) + "," + date(r[3]) + "," + r[4] +
                           "," + r[5] + ")");
    }
  }

  void Today(int y, int m, int d) { clock_.Set(platform::CivilTime{y, m, d, 9, 30, 0, 0}); }

  std::string Statement(const ReminderRule& rule) {
    return messaging::BuildReminderQuery(*v_, rule, kItems, kSelectList, "[GZ] DESC,[ID]", &queryCode_);
  }

  // The IDs the rule's statement selects, in ID order.
  std::string Selected(const ReminderRule& rule) {
    std::vector<int> ids;
    for (auto& row : Rows(Statement(rule))) ids.push_back(std::stoi(row[0]));
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
  }

  framework::TDataQueryCode queryCode_;
};

INSTANTIATE_TEST_SUITE_P(Dialects, ReminderQueryTest, ::testing::Values("access", "sqlserver"));

ReminderRule Rule(const char* type, const char* item, std::optional<double> value, std::optional<double> days,
                  bool lunar = false, const char* filter = "", const char* condition = "") {
  ReminderRule r;
  r.table = "员工";
  r.type = type;
  r.field = messaging::FieldNameOfItem(item, kItems);
  r.value = value;
  r.daysAhead = days;
  r.lunar = lunar;
  r.filter = filter;
  r.condition = condition;
  return r;
}

TEST_P(ReminderQueryTest, EachRuleTypeSelectsTheDueRows) {
  struct Case {
    const char* what;
    int month, day;  // of 2024
    ReminderRule rule;
    const char* access;
    const char* sqlServer;
  };
  using messaging::kReminderAnniversary, messaging::kReminderDate, messaging::kReminderYears;
  const Case cases[] = {
      // On or before today + 3, past dates included, never NULL; the time of day counts.
      {"date N=3", 6, 15, Rule(kReminderDate, "出生日期", 0, 3), "1 2 3 5 6", "1 2 3 5 6"},
      {"date N=4", 6, 15, Rule(kReminderDate, "出生日期", 0, 4), "1 2 3 5 6 7", "1 2 3 5 6 7"},
      {"date N=NULL", 1, 1, Rule(kReminderDate, "出生日期", 0, std::nullopt), "1 2 3 5 6", "1 2 3 5 6"},
      {"date with filter", 6, 15, Rule(kReminderDate, "出生日期", 0, 3, false, "[BM]='销售'"), "1 3 6",
       "1 3 6"},
      // Ten whole years completed by today + N: born 2014-01-01 to 2014-06-15 (+1 day for N = 1).
      {"years N=0", 6, 15, Rule(kReminderYears, "出生日期", 10, 0), "1 2", "1 2"},
      {"years N=1", 6, 15, Rule(kReminderYears, "出生日期", 10, 1), "1 2 3", "1 2 3"},
      // Across the year end through the next-year half. 2013-12-31 keeps its day of the year and lands on
      // 2024-12-30 (a leap year), today on Access but before the current moment on SQL Server.
      {"anniversary Dec 30 N=5", 12, 30, Rule(kReminderAnniversary, "出生日期", 0, 5), "1 5 6", "1 5"},
      // 2014-06-16 lands on 2024-06-15 on Access; SQL Server takes today's anniversary instead.
      {"anniversary Jun 15 N=0", 6, 15, Rule(kReminderAnniversary, "出生日期", 0, 0), "3", "2"},
      // Lunar forms: 2024-06-15 is the lunar 2024-05-10.
      {"lunar date N=0", 6, 15, Rule(kReminderDate, "农历生日", 0, 0, true), "1 2 5 6 7", "1 2 5 6 7"},
      {"lunar years", 6, 15, Rule(kReminderYears, "农历生日", 10, 0, true), "6 7", "6 7"},
      // 2014-05-10 lands on the lunar 05-09 in the leap year; SQL Server's same-day clause still takes it.
      {"lunar anniversary N=3", 6, 15, Rule(kReminderAnniversary, "农历生日", 0, 3, true), "1 2 3",
       "1 2 3 7"},
      {"number", 6, 15, Rule(messaging::kReminderNumber, "工资", 5000, 0), "1 2", "1 2"},
      {"number fraction", 6, 15, Rule(messaging::kReminderNumber, "工资", 5000.5, 0), "6", "6"},
      {"number with filter", 6, 15, Rule(messaging::kReminderNumber, "工资", 5000, 9, false, "[部门]='销售'"),
       "1", "1"},
      {"query result", 6, 15,
       Rule(messaging::kReminderQueryResult, "", 0, 0, false, "", "[部门]='财务' <或者> [工资]>5500"),
       "2 3 7", "2 3 7"},
      {"query result with filter", 6, 15,
       Rule(messaging::kReminderQueryResult, "", 0, 0, false, "[姓名]<>'周九'",
            "[部门]='财务' <或者> [工资]>5500"),
       "2 3", "2 3"},
      {"SQL statement null", 6, 15,
       Rule(messaging::kReminderSqlStatement, "", 0, 0, false, "", "[GZ] Is Null"), "4", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Today(2024, c.month, c.day);
    EXPECT_EQ(Selected(c.rule), Access() ? c.access : c.sqlServer) << Statement(c.rule);
  }
}

TEST_P(ReminderQueryTest, NumberRuleStatementIsWrittenWithColumnNames) {
  // Item names anywhere in the statement become column names, the select list's aliases included, so the
  // result columns carry column names.
  const std::string expected =
      Access() ? "select [ID],[员工].[XM] As [XM],[员工].[GZ] As [GZ] from [员工] where (([gz]=5000) and "
                 "([BM]=\"销售\")) And (Not IsNULL([GZ])) Order by [GZ] DESC,[ID]"
               : "select [ID],[员工].[XM] As [XM],[员工].[GZ] As [GZ] from [员工] where (([gz]=5000) and "
                 "([BM]='销售')) And (IsNULL([GZ],-88888)<>-88888) Order by [GZ] DESC,[ID]";
  EXPECT_EQ(Statement(Rule(messaging::kReminderNumber, "工资", 5000, 0, false, "[部门]='销售'")), expected);
  EXPECT_EQ(Rows(expected).size(), 1u);
}

TEST_P(ReminderQueryTest, DatesAreWrittenInIsoFormWhateverTheShortDateFormat) {
  Today(2024, 6, 15);
  const std::string d = v_->SysDateQuote();
  for (const char* format : {"MM/dd/yy", "yyyy年M月d日", "d.M.yyyy"}) {
    app_.SetShortDateFormat(format);
    EXPECT_NE(
        Statement(Rule(messaging::kReminderDate, "出生日期", 0, 3)).find("[CSRQ]<=" + d + "2024-06-18" + d),
        std::string::npos)
        << format;
  }
}

TEST_P(ReminderQueryTest, PermissionScopeNarrowsEveryType) {
  Today(2024, 6, 15);
  std::vector<std::string> tables;
  v_->OnPermissionScope = [&](const std::string& table, framework::TDataQueryCode* code,
                              std::string& condition) {
    tables.push_back(table);
    EXPECT_EQ(code, &queryCode_);
    EXPECT_TRUE(condition.empty());
    condition = "[BM]='销售'";
  };
  EXPECT_EQ(Selected(Rule(messaging::kReminderNumber, "工资", 5000, 0)), "1");
  EXPECT_EQ(Selected(Rule(messaging::kReminderDate, "出生日期", 0, 3)), "1 3 6");
  EXPECT_EQ(tables, (std::vector<std::string>{"员工", "员工"}));
  // A handler that leaves the condition empty adds nothing.
  v_->OnPermissionScope = [](const std::string&, framework::TDataQueryCode*, std::string&) {};
  EXPECT_EQ(Selected(Rule(messaging::kReminderNumber, "工资", 5000, 0)), "1 2");
}

TEST_P(ReminderQueryTest, UnknownTypesSelectNothingAndBadNumbersRaise) {
  for (const char* type : {"<日期型-年月日提醒", "<数字型>提醒 ", "", "<日期型>提醒"})
    EXPECT_EQ(Statement(Rule(type, "出生日期", 0, 0)), "") << type;
  for (const char* type :
       {messaging::kReminderDate, messaging::kReminderAnniversary, messaging::kReminderYears})
    EXPECT_THROW(Statement(Rule(type, "出生日期", 10, 2.5)), db::ConversionError) << type;
  EXPECT_THROW(Statement(Rule(messaging::kReminderNumber, "工资", std::nullopt, 0)), db::ConversionError);
}

TEST(ReminderItemNames, FieldNamesOfItems) {
  const std::vector<std::string> items = {Item("姓名", "XM"), Item(" 工资 ", "GZ"), Item("工资", "GZ2"),
                                          Item("Name", "NM")};
  EXPECT_EQ(messaging::FieldNameOfItem(" 姓名 ", items), "XM");
  EXPECT_EQ(messaging::FieldNameOfItem("工资", items), "GZ2");   // the last match wins
  EXPECT_EQ(messaging::FieldNameOfItem("name", items), "name");  // case-sensitive; unknown names stay
  EXPECT_EQ(messaging::ItemNamesToFieldNames("[姓名]='a' and [工资]>1 and [姓名]<>[Name] and 工资", items),
            "[XM]='a' and [GZ2]>1 and [XM]<>[NM] and 工资");
  EXPECT_EQ(messaging::ReminderNumberText(std::nullopt), "0");
  EXPECT_EQ(messaging::ReminderNumberText(2.50), "2.5");
  EXPECT_EQ(messaging::ReminderNumberText(0.1 + 0.2), "0.3");
  EXPECT_EQ(messaging::ReminderNumberText(-3), "-3");
}

}  // namespace
