// Translations run on the embedded engines: the null test reads 数据表项目 through the component's
// connection, and the SQL produced computes the expected rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "framework/Veltrane.h"
#include "metadata/FormulaTranslator.h"
#include "platform/Application.h"
#include "platform/Clock.h"

using namespace vt;

namespace {

class FormulaEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::engines::RegisterEmbeddedProviders();
    std::random_device rd;
    dir_ = std::filesystem::path(VT_TEST_TMP) / ("formula-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    auto settings = std::make_shared<db::EngineSettings>();
    settings->sqlServerRoot = (dir_ / "servers").string();
    settings_ = settings;
    app_.SetShortDateFormat("yyyy-MM-dd");
    ports_.application = &app_;
    ports_.clock = &clock_;
    component_ = std::make_unique<framework::TVeltrane>(ports_);
  }
  void TearDown() override {
    component_.reset();
    connection_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  db::Connection& OpenSqlServer() {
    db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
    {
      db::Connection pubs(settings_);
      pubs.SetConnectionString(
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=pubs;Data Source=(local)");
      pubs.Execute("CREATE DATABASE [work]");
    }
    return Use("Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=work;Data Source=(local)",
               "sqlserver");
  }

  db::Connection& OpenAccess() {
    const std::string file = (dir_ / "work.mdb").string();
    db::engines::CreateAccessDatabase(file, "");
    return Use("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file, "access");
  }

  db::Connection& Use(const std::string& connectionString, const std::string& dialect) {
    connection_ = std::make_unique<db::Connection>(settings_);
    connection_->SetConnectionString(connectionString);
    connection_->SetClock(&clock_);
    connection_->SetTrace([this](const std::string& sql) { trace_.push_back(sql); });
    component_->SetSys_AdoConnection(connection_.get());
    component_->SetSys_DatabaseClass(dialect);
    return *connection_;
  }

  std::string Translate(const std::string& formula) {
    return metadata::TranslateFormula(*component_, formula, "", "");
  }

  // The values of the first column of every row of the table that the condition selects.
  std::vector<std::string> Select(const std::string& column, const std::string& table,
                                  const std::string& condition) {
    db::Query q(*connection_);
    q.SetSql("select [" + column + "] from [" + table + "] where " + condition + " order by [" + column +
             "]");
    q.Open();
    std::vector<std::string> values;
    for (; !q.Eof(); q.Next()) values.push_back(q.FieldAt(0).AsString());
    return values;
  }

  // The text value of an expression for each row of [t] in [id] order.
  std::vector<std::string> Values(const std::string& expression) {
    db::Query q(*connection_);
    q.SetSql("select " + expression + " as v from [t] order by [id]");
    q.Open();
    std::vector<std::string> values;
    for (; !q.Eof(); q.Next()) values.push_back(q.FieldAt(0).IsNull() ? "NULL" : q.FieldAt(0).AsString());
    return values;
  }

  std::filesystem::path dir_;
  std::shared_ptr<const db::EngineSettings> settings_;
  platform::HeadlessApplication app_;
  platform::FixedClock clock_{platform::CivilTime{2024, 6, 15, 9, 30, 0, 0}};
  framework::VeltranePorts ports_;
  std::unique_ptr<framework::TVeltrane> component_;
  std::unique_ptr<db::Connection> connection_;
  std::vector<std::string> trace_;
};

}  // namespace

TEST_F(FormulaEngineTest, NullTestTakesTheSentinelFromTheItemsDataType) {
  db::Connection& c = OpenSqlServer();
  c.Execute(
      "CREATE TABLE [数据表项目]([ID] int IDENTITY PRIMARY KEY, [对应表] nvarchar(50), [项目名称] "
      "nvarchar(50), "
      "[数据类型] nvarchar(20))");
  const char* items[][3] = {{"工资", "奖金", "数字型"},
                            {"员工", "入职日期", "日期型"},
                            {"员工", "姓名", "字符型"},
                            {"员工", "照片", "图片型"},
                            {"表'甲", "项'乙", "字符型"}};
  for (auto& i : items)
    c.Execute(std::string("insert into [数据表项目]([对应表],[项目名称],[数据类型]) values (N'") +
              framework::TVeltrane::ReplaceText(i[0], "'", "''", true) + "',N'" +
              framework::TVeltrane::ReplaceText(i[1], "'", "''", true) + "',N'" + i[2] + "')");
  struct Case {
    const char* formula;
    const char* sql;
  } cases[] = {
      {"<是否空值>([工资].[奖金])", "( ISNULL([工资].[奖金],-88888888) = -88888888 )"},
      {"<是否空值>([入职日期])", "( ISNULL([入职日期],'1900-01-01') = '1900-01-01' )"},
      {"<是否空值>([员工].[姓名])", "( ISNULL([员工].[姓名],'<NULL>') = '<NULL>' )"},
      {"<是否空值>([员工].[照片])", "( ISNULL([员工].[照片],'1900') = '1900' )"},
      {"<是否空值>([工资].[未列出])", "( ISNULL([工资].[未列出],'1900') = '1900' )"},
      {"<是否空值>([表'甲].[项'乙])", "( ISNULL([表'甲].[项'乙],'<NULL>') = '<NULL>' )"},
      {"<是否空值>([工资].[奖金]) <或者> <是否空值>([姓名])",
       "( ISNULL([工资].[奖金],-88888888) = -88888888 )  OR  ( ISNULL([姓名],'<NULL>') = '<NULL>' )"},
  };
  for (const Case& k : cases) EXPECT_EQ(Translate(k.formula), k.sql) << k.formula;

  // Names go into the lookup as quoted literals, quotes doubled.
  trace_.clear();
  Translate("<是否空值>([表'甲].[项'乙]) <或者> <是否空值>([X])");
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "select * from [数据表项目] where [对应表]='表''甲' And [项目名称]='项''乙'",
                        "select * from [数据表项目] where [项目名称]='x'",
                    }));

  // The produced condition selects the rows whose item is null.
  c.Execute("CREATE TABLE [工资]([ID] int IDENTITY PRIMARY KEY, [名称] nvarchar(20), [奖金] float)");
  c.Execute("insert into [工资]([名称],[奖金]) values (N'有', 5)");
  c.Execute("insert into [工资]([名称],[奖金]) values (N'无', NULL)");
  EXPECT_EQ(Select("名称", "工资", Translate("<是否空值>([工资].[奖金])")), (std::vector<std::string>{"无"}));
}

TEST_F(FormulaEngineTest, NullTestOnAMissingSystemTableReportsTheEngineError) {
  OpenSqlServer();
  EXPECT_THROW(Translate("<是否空值>([a])"), db::DbError);
}

TEST_F(FormulaEngineTest, ContainsSelectsByModeOnBothDialects) {
  struct Case {
    const char* formula;
    std::vector<std::string> rows;
  } cases[] = {
      {"<包含>([名称],'ab',1)", {"abc", "ABx"}},
      {"<包含>([名称],'ab',2)", {"cab"}},
      {"<包含>([名称],'ab',0)", {"abc", "ABx", "cab", "xaby"}},
      {"<包含>([名称],'ab',9)", {"abc", "ABx", "cab", "xaby"}},
      {"<不包含>([名称],'ab',1)", {"cab", "xaby", "zzz"}},
      {"<不包含>([名称],\"AB\",0)", {"zzz"}},
  };
  for (const char* dialect : {"sqlserver", "access"}) {
    db::Connection& c = std::string(dialect) == "access" ? OpenAccess() : OpenSqlServer();
    c.Execute("CREATE TABLE [客户]([名称] nvarchar(20))");
    for (const char* name : {"abc", "ABx", "cab", "xaby", "zzz"})
      c.Execute(std::string("insert into [客户]([名称]) values ('") + name + "')");
    for (const Case& k : cases) {
      std::vector<std::string> got = Select("名称", "客户", Translate(k.formula));
      std::sort(got.begin(), got.end());
      std::vector<std::string> want = k.rows;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << dialect << " " << k.formula;
    }
  }
}

namespace {

struct ValueCase {
  const char* formula;
  std::vector<std::string> values;  // one per row of [t]
};

}  // namespace

// Rows of [t]: the 24th and the 26th of a month, around year ends too.
TEST_F(FormulaEngineTest, SalaryMonthComputesTheMonthOnBothDialects) {
  const ValueCase cases[] = {
      {"<获取工资月份>([d],0,25)", {"2024-05", "2024-06", "2023-12", "2024-12"}},
      {"<获取工资月份>([d],0,-25)", {"2024-06", "2024-07", "2024-01", "2025-01"}},
      {"<获取工资月份>([d],1,25)", {"2024-06", "2024-07", "2024-01", "2025-01"}},
      {"<获取工资月份>([d],<工资月份跨月数>,<工资月份结算日>)", {"2024-05", "2024-06", "2023-12", "2024-12"}},
      {"<获取工资月份>(<空值>,0,25)", {"", "", "", ""}},
      // Today (2024-06-15) is put in after the salary month is built.
      {"<获取工资月份>(<当前日期>,0,25)", {"2024-05", "2024-05", "2024-05", "2024-05"}},
  };
  component_->PayMonthOverMonths = 0;
  component_->PayMonthClearDay = 25;
  for (const char* dialect : {"sqlserver", "access"}) {
    db::Connection& c = std::string(dialect) == "access" ? OpenAccess() : OpenSqlServer();
    c.Execute("CREATE TABLE [t]([id] int, [d] datetime)");
    const char* dates[] = {"2024-06-24", "2024-06-26", "2024-01-24", "2024-12-26"};
    const std::string q = std::string(dialect) == "access" ? "#" : "'";
    for (int i = 0; i < 4; ++i)
      c.Execute("insert into [t]([id],[d]) values (" + std::to_string(i) + "," + q + dates[i] + q + ")");
    for (const ValueCase& k : cases) {
      EXPECT_EQ(Values(Translate(k.formula)), k.values) << dialect << " " << k.formula;
    }
  }
}

// Started 2020-09-01, 2023-06-16 and 2024-06-15; today is 2024-06-15.
TEST_F(FormulaEngineTest, SeniorityInEachModeOnBothDialects) {
  const ValueCase cases[] = {
      {"<获取工龄>([d],1)", {"4", "1", "0"}}, {"<获取工龄>([d],2)", {"45", "12", "0"}},
      {"<获取工龄>([d],3)", {"3", "1", "0"}}, {"<获取工龄>([d],4)", {"3.8", "1", "0"}},
      {"<获取工龄>([d],7)", {"0", "0", "0"}}, {"<获取工龄>(<空值>,1)", {"0", "0", "0"}},
  };
  for (const char* dialect : {"sqlserver", "access"}) {
    db::Connection& c = std::string(dialect) == "access" ? OpenAccess() : OpenSqlServer();
    c.Execute("CREATE TABLE [t]([id] int, [d] datetime)");
    const char* dates[] = {"2020-09-01", "2023-06-16", "2024-06-15"};
    const std::string q = std::string(dialect) == "access" ? "#" : "'";
    for (int i = 0; i < 3; ++i)
      c.Execute("insert into [t]([id],[d]) values (" + std::to_string(i) + "," + q + dates[i] + q + ")");
    for (const ValueCase& k : cases) {
      EXPECT_EQ(Values(Translate(k.formula)), k.values) << dialect << " " << k.formula;
    }
  }
}

TEST_F(FormulaEngineTest, ConditionalValueSumAndConversionsComputeOnTheirDialect) {
  struct Case {
    const char* dialect;
    const char* formula;
    std::vector<std::string> values;
  } cases[] = {
      {"sqlserver", "<条件取值>([n]>1,[n]*10,0)", {"0", "20", "30"}},
      {"sqlserver", "<数值合计>([工资].[奖金],)", {"15", "15", "15"}},
      {"sqlserver", "<数值合计>([工资].[奖金],[工资].[员工]=[t].[id])", {"10", "5", "NULL"}},
      {"sqlserver", "<数值合计>(-1,[工资].[奖金],[工资].[员工]=[t].[id])", {"10", "5", "-1"}},
      {"sqlserver",
       "<字符串转日期>('2024-01-02')",
       {"2024-01-02 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:00:00"}},
      {"sqlserver",
       "<格式化日期>(<字符串转日期>('2024-01-02'),'yyyy-mm-dd')",
       {"2024-01-02", "2024-01-02", "2024-01-02"}},
      {"sqlserver",
       "<日期增加月数>(1,<字符串转日期>('2024-01-31'))",
       {"2024-02-29 00:00:00", "2024-02-29 00:00:00", "2024-02-29 00:00:00"}},
      {"sqlserver", "<字符长度>(<数字转字符串>([n]))", {"10", "10", "10"}},
      {"sqlserver",
       "<日期转字符串>(<字符串转日期>('2024-06-24 10:11:12'))",
       {"Jun 24 2024 10:11AM", "Jun 24 2024 10:11AM", "Jun 24 2024 10:11AM"}},
      {"sqlserver",
       "<格式化日期>(<字符串转日期>('2024-01-02'),'yyyy/mm/dd')",
       {"2024/01/02", "2024/01/02", "2024/01/02"}},
      {"sqlserver",
       "<格式化日期>(<字符串转日期>('2024-01-02'),'yyyy.mm.dd')",
       {"2024.01.02", "2024.01.02", "2024.01.02"}},
      {"sqlserver",
       "<格式化日期>(<字符串转日期>('2024-01-02'),'yyyymmdd')",
       {"20240102", "20240102", "20240102"}},
      {"sqlserver", "<当前日期>", {"2024-06-15 00:00:00", "2024-06-15 00:00:00", "2024-06-15 00:00:00"}},
      {"access", "<当前日期>", {"2024-06-15 00:00:00", "2024-06-15 00:00:00", "2024-06-15 00:00:00"}},
      {"access",
       "<字符串转日期>('2024-01-02')",
       {"2024-01-02 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:00:00"}},
      {"access", "<条件取值>([n]>1,[n]*10,0)", {"0", "20", "30"}},
      {"access", "<格式化日期>(#2024-01-02#,'yyyy-mm-dd')", {"2024-01-02", "2024-01-02", "2024-01-02"}},
      {"access",
       "<日期增加月数>(1,#2024-01-31#)",
       {"2024-02-29 00:00:00", "2024-02-29 00:00:00", "2024-02-29 00:00:00"}},
      {"access", "<转换为大写>(<取字符串子串>('abc',2,1))", {"B", "B", "B"}},
  };
  for (const char* dialect : {"sqlserver", "access"}) {
    db::Connection& c = std::string(dialect) == "access" ? OpenAccess() : OpenSqlServer();
    c.Execute("CREATE TABLE [t]([id] int, [n] float)");
    c.Execute("CREATE TABLE [工资]([员工] int, [奖金] float)");
    for (int i = 0; i < 3; ++i)
      c.Execute("insert into [t]([id],[n]) values (" + std::to_string(i) + "," + std::to_string(i + 1) + ")");
    c.Execute("insert into [工资]([员工],[奖金]) values (0, 4)");
    c.Execute("insert into [工资]([员工],[奖金]) values (0, 6)");
    c.Execute("insert into [工资]([员工],[奖金]) values (1, 5)");
    for (const Case& k : cases) {
      if (std::string(k.dialect) != dialect) continue;
      EXPECT_EQ(Values(Translate(k.formula)), k.values) << dialect << " " << k.formula;
    }
  }
}

// The date arithmetic and function tokens computed by each engine; the user's arguments pass through as
// written, so a dialect's own argument order and rounding show in the results.
TEST_F(FormulaEngineTest, DateArithmeticAndFunctionTokensComputeOnTheirDialect) {
  struct Case {
    const char* formula;
    const char* sqlServer;
    const char* access;
  } cases[] = {
      {"<日期相差天数>(#2024-01-01#,#2024-03-01#)", "60", "60"},
      {"<日期相差月数>(#2024-01-31#,#2024-03-01#)", "2", "2"},
      {"<日期相差年数>(#2023-12-31#,#2024-01-01#)", "1", "1"},
      {"<日期相差时数>(#2024-01-01#,#2024-01-02#)", "24", "24"},
      {"<日期相差分数>(#2024-01-01 00:00:00#,#2024-01-01 01:30:00#)", "90", "90"},
      {"<日期相差秒数>(#2024-01-01 00:00:00#,#2024-01-01 00:01:05#)", "65", "65"},
      {"<日期增加天数>(1,#2024-02-28#)", "2024-02-29 00:00:00", "2024-02-29 00:00:00"},
      {"<日期增加月数>(1,#2024-01-31#)", "2024-02-29 00:00:00", "2024-02-29 00:00:00"},
      {"<日期增加年数>(1,#2024-02-29#)", "2025-02-28 00:00:00", "2025-02-28 00:00:00"},
      {"<日期增加时数>(2,#2024-06-15 23:00:00#)", "2024-06-16 01:00:00", "2024-06-16 01:00:00"},
      {"<日期增加分数>(90,#2024-06-15 23:00:00#)", "2024-06-16 00:30:00", "2024-06-16 00:30:00"},
      {"<日期增加秒数>(61,#2024-06-15 23:59:00#)", "2024-06-16 00:00:01", "2024-06-16 00:00:01"},
      {"<一年中的第几天>(#2024-03-01#)", "61", "61"},
      {"<一年中的第几周>(#2024-01-07#)", "2", "2"},
      {"<获取星期>(#2024-06-15#)", "7", "7"},
      {"<获取季度>(#2024-06-15#)", "2", "2"},
      {"<年部分>(#2024-06-15#)*10000+<月部分>(#2024-06-15#)*100+<日部分>(#2024-06-15#)", "20240615",
       "20240615"},
      {"<时部分>(#2024-06-15 08:09:10#)*10000+<分部分>(#2024-06-15 08:09:10#)*100+<秒部分>(#2024-06-15 "
       "08:09:10#)",
       "80910", "80910"},
      {"<字符长度>('abc  ')", "3", "5"},
      {"<转换为大写>('ab')", "AB", "AB"},
      {"<转换为小写>(<转换为大写>('ab'))", "ab", "ab"},
      {"<数字转字符串>(12)", "        12", " 12"},
      {"<去除左边空格>('  a')+'|'", "a|", "a|"},
      {"'|'+<去除右边空格>('a  ')", "|a", "|a"},
      {"<取字符串子串>('abcdef',2,3)", "bcd", "bcd"},
      {"<取字符串左串>('abcdef',2)", "ab", "ab"},
      {"<取字符串右串>('abcdef',2)", "ef", "ef"},
      {"<字符串替换>('axa','x','y')", "aya", "aya"},
      {"<子串位置>('c','abc')", "3", "0"},
      {"'|'+<空格>(3)+'|'", "|   |", "|   |"},
      {"<格式数字>(2.5,0)", "3.000000000", "2"},  // decimal(11,9) on SQL Server
      {"<取整数部分>(-2.5)", "-3", "-3"},
      {"<正弦值>(0)+<余弦值>(0)+<正切值>(0)+<反正切值>(0)", "1", "1"},
      {"<平方根>(16)", "4", "4"},
      {"<绝对值>(-3)", "3", "3"},
      {"<正负号>(-3)", "-1", "-1"},
  };
  for (const char* dialect : {"sqlserver", "access"}) {
    const bool access = std::string(dialect) == "access";
    db::Connection& c = access ? OpenAccess() : OpenSqlServer();
    c.Execute("CREATE TABLE [t]([id] int)");
    c.Execute("insert into [t]([id]) values (1)");
    for (const Case& k : cases) {
      const std::string sql = Translate(k.formula);
      try {
        EXPECT_EQ(Values(sql), std::vector<std::string>{access ? k.access : k.sqlServer})
            << dialect << " " << sql;
      } catch (const db::DbError& e) {
        ADD_FAILURE() << dialect << " " << sql << ": " << e.what();
      }
    }
  }
}
