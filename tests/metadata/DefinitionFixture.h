#pragma once
// The suite's two description tables, 数据表信息 and 数据表项目, on a fresh embedded database of either
// dialect, with a component whose message boxes and restarts are recorded.

#include <string>
#include <utility>
#include <vector>

#include "ComponentDb.h"
#include "db/Query.h"
#include "db/Variant.h"
#include "platform/Dialogs.h"

namespace vt_test {

class DefinitionTest : public ComponentDbTest {
 protected:
  enum Type { kText, kMemo, kInt, kFloat, kBool };
  using Columns = std::vector<std::pair<std::string, Type>>;
  using Row = std::vector<std::pair<std::string, vt::db::Variant>>;

  void SetUp() override {
    ComponentDbTest::SetUp();
    ports_.dialogs = &dialogs_;
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetSys_DatabaseClass(GetParam());
    v_->SetSys_AdoConnection(connection_.get());
  }

  static Columns InfoColumns() {
    return {{"编号", kText},
            {"名称", kText},
            {"对应表", kText},
            {"列表锁定列数", kInt},
            {"是否分页显示", kBool},
            {"每页显示记录数", kInt},
            {"默认导入模式", kText},
            {"数据添加时默认自动计算", kBool},
            {"信息窗口项目宽度", kFloat}};
  }

  static Columns ItemColumns() {
    return {{"项目编号", kText},
            {"项目名称", kText},
            {"显示名称", kText},
            {"字段名称", kText},
            {"数据类型", kText},
            {"数据表编号", kText},
            {"数据表名称", kText},
            {"对应表", kText},
            {"注解", kText},
            {"状态", kText},
            {"只读项目", kBool},
            {"必填项目", kBool},
            {"匹配输入", kBool},
            {"允许重复值", kBool},
            {"不允许重复值", kBool},
            {"不允许重复值范围", kText},
            {"允许修改", kBool},
            {"只能选择", kBool},
            {"复制项目", kBool},
            {"量改项目", kBool},
            {"允许导入", kBool},
            {"默认值", kText},
            {"链接项目", kText},
            {"链接条件", kText},
            {"字典链接方式", kBool},
            {"过滤树项目", kBool},
            {"链接组号", kInt},
            {"列组名称", kText},
            {"默认标识项目", kBool},
            {"导入必填项目", kBool},
            {"默认导出项目", kBool},
            {"默认查询项目", kBool},
            {"自身项目值加入过滤树", kBool},
            {"同步项目", kText},
            {"同步条件", kText},
            {"是否必存在于同步项目中", kBool},
            {"字符长度", kInt},
            {"相关字典", kText},
            {"加入过滤树", kBool},
            {"是否展开", kBool},
            {"是否只展开一级", kBool},
            {"是否多选", kBool},
            {"自动编号", kBool},
            {"编号格式", kText},
            {"流水号日期格式", kText},
            {"编号前辍", kText},
            {"编号长度", kInt},
            {"缺省编号", kText},
            {"是否接读卡器", kBool},
            {"数字属性", kText},
            {"整数位数", kInt},
            {"小数位", kInt},
            {"货币符号", kText},
            {"单位符号", kText},
            {"统计属性", kText},
            {"指定大于范围", kBool},
            {"大于范围", kText},
            {"指定大于等于范围", kBool},
            {"大于等于范围", kText},
            {"指定小于范围", kBool},
            {"小于范围", kText},
            {"指定小于等于范围", kBool},
            {"小于等于范围", kText},
            {"指定等于范围", kBool},
            {"等于范围", kText},
            {"指定不等于范围", kBool},
            {"不等于范围", kText},
            {"日期格式", kText},
            {"OLE属性", kText},
            {"只存储OLE文件路径", kBool},
            {"文件最大", kFloat},
            {"自动压缩为JPG格式", kBool},
            {"最大宽度", kFloat},
            {"最大高度", kFloat},
            {"是否显示于列表中", kBool},
            {"列项宽度", kInt},
            {"排序", kText},
            {"是否显示于信息窗口中", kBool},
            {"行位", kInt},
            {"列位", kInt},
            {"行高", kInt},
            {"列宽", kInt},
            {"保存条件", kMemo},
            {"保存条件说明", kText},
            {"计算公式", kMemo},
            {"增减属性", kText},
            {"是否自动动态刷新", kBool},
            {"显示颜色", kText},
            {"数据列表背景颜色", kText},
            {"合并重复值", kBool},
            {"是否显示于选择列表", kBool},
            {"显示序号", kInt}};
  }

  std::string TypeName(Type t) const {
    switch (t) {
      case kText:
        return TextType();
      case kMemo:
        return Access() ? "Memo" : "ntext";
      case kInt:
        return IntType();
      case kFloat:
        return Access() ? "Double" : "float";
      case kBool:
        return BoolType();
    }
    return {};
  }

  // The table with an ID key and the columns, leaving out those named in `without`.
  void CreateTable(const std::string& table, const Columns& columns,
                   const std::vector<std::string>& without = {}) {
    std::string sql = "CREATE TABLE [" + table + "] (ID " +
                      std::string(Access() ? "Counter PRIMARY KEY" : "int IDENTITY PRIMARY KEY");
    for (const auto& [name, type] : columns) {
      bool skip = false;
      for (const auto& w : without) skip = skip || w == name;
      if (!skip) sql += ", [" + name + "] " + TypeName(type);
    }
    connection_->Execute(sql + ")");
  }

  void CreateDescriptionTables(const std::vector<std::string>& withoutItemColumns = {}) {
    CreateTable("数据表信息", InfoColumns());
    CreateTable("数据表项目", ItemColumns(), withoutItemColumns);
  }

  void Insert(const std::string& table, const Row& row) {
    vt::db::Query q(*connection_);
    q.SetSql("select * from [" + table + "] where 1=0");
    q.Open();
    q.Append();
    for (const auto& [name, value] : row) q.FieldByName(name).SetValue(value);
    q.Post();
  }

  // An item with only the columns that must hold a value, plus `more`.
  Row Item(const std::string& table, const std::string& name, const std::string& field,
           const std::string& type, int order, Row more = {}) {
    Row row{{"项目编号", name + "号"}, {"项目名称", name},    {"显示名称", name},    {"字段名称", field},
            {"数据类型", type},        {"数据表编号", "001"}, {"数据表名称", table}, {"对应表", "KH"},
            {"状态", "正常"},          {"显示序号", order}};
    row.insert(row.end(), more.begin(), more.end());
    return row;
  }

  vt::platform::RecordingDialogs dialogs_;
};

}  // namespace vt_test
