/*
 * Brings the system tables of an existing SQL Server or Access database to the current structure:
 * it creates missing tables, adds missing columns, fills them from older ones and rebuilds a
 * sub-table table of the old form. UpgradeSystemStructure makes one Upgrade object, prepares it,
 * asks whether a run is due, checks the sources and then lets MainRun take the steps in a fixed
 * order. The lists above the class say what to add; a column step acts when its marker column is
 * absent, so a later run passes over it. Fix ends the run on a failing statement, Guarded goes on.
 */
#include "schema/Upgrade.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "schema/ChangeDetection.h"
#include "schema/Columns.h"
#include "schema/Dictionary.h"
#include "schema/SupportObjects.h"
#include "schema/VT.h"
#include "text/Encoding.h"

namespace vt::schema {
namespace {

using framework::TVeltrane;

// The default of a column that has none: no default clause where the label allows it, otherwise the
// label's own empty value (empty text, 0, false).
constexpr const char* kNone = "NULL";

// One column added with AddSysColumn. `constraint` is the name after "VT_" of the SQL Server default; an
// empty one makes "VT_<table>_<column>", which later tables use where an earlier table holds the name.
struct Column {
  // The texts go to AddSysColumn unchanged. A column with only a name and a label gets length 0,
  // kNone and the built constraint name.
  const char* name;
  const char* label;
  int length = 0;
  const char* defaultText = kNone;
  const char* constraint = "";
};

// Columns added to a table when `missing` is not there, then the data fixes. In fixes {q} is the
// dialect's string quote and {T}/{F} its true and false literals.
struct ColumnStep {
  // The marker alone decides for the whole step; the other columns are not tested one by one. It
  // need not come first in `columns`: the first step of DataItemSteps tests AddDateTime, its
  // second column.
  const char* missing;
  std::vector<Column> columns;
  std::vector<const char*> fixes;
};

// A column added with TVT's AddTypedColumn.
struct TypedColumn {
  // Unlike Column it has no constraint name, and its default is empty text instead of kNone, so
  // number columns have to say "NULL" and flags "FALSE" themselves.
  const char* name;
  const char* label;
  int length = 0;
  const char* defaultText = "";
};

// The steps for 数据表项目, built at the first call and kept. The fixes of a step run in the order
// written. 不允许重复值 becomes the opposite of 允许重复值, except that a separator line (分隔线) gets false
// either way: the first statement takes separators and rows that allow duplicates, the second the
// rest. A row that is no separator and has a null in 允许重复值 matches neither and keeps what the new
// column gave it.
const std::vector<ColumnStep>& DataItemSteps() {
  static const std::vector<ColumnStep> steps = {
      {"AddDateTime",
       {{"AddOperator", "字符型", 50, kNone, "CT_DATAITEM_AddOperator"},
        {"AddDateTime", "日期型", 0, kNone, "CT_DATAITEM_AddDateTime"},
        {"LastModOperator", "字符型", 50, kNone, "CT_DATAITEM_LastModOperator"},
        {"LastModDateTime", "日期型", 0, kNone, "CT_DATAITEM_LastModDateTime"}},
       {}},
      {"不允许重复值范围",
       {{"不允许重复值范围", "字符型", 255, kNone, "CT_TXT_NOTSAMEFANWEI"},
        {"不允许重复值", "布尔型", 0, kNone, "ITEM_NOTSAMEVALUE"}},
       {"Update [数据表项目] Set [不允许重复值] = {F} Where [数据类型] = '分隔线' Or [允许重复值] = {T}",
        "Update [数据表项目] Set [不允许重复值] = {T} Where [数据类型] <> '分隔线' And [允许重复值] = {F}"}},
      {"匹配输入",
       {{"匹配输入", "布尔型", 0, kNone, "ITEM_FILTERKEYIN"}},
       {"Update [数据表项目] Set [匹配输入] = {T} Where [数据类型] = {q}字符型{q}",
        "Update [数据表项目] Set [匹配输入] = {F} Where [自动编号] = {T}"}},
      {"复制项目", {{"复制项目", "布尔型", 0, kNone, "ITEM_COPY"}}, {"Update [数据表项目] Set [复制项目] = {F}"}},
      {"文件最大",
       {{"文件最大", "数字型", 0, kNone, "OLE_FileMaxSize"},
        {"自动压缩为JPG格式", "布尔型", 0, kNone, "OLE_AutoZipJpg"},
        {"最大宽度", "数字型", 0, kNone, "OLE_PicWidth"},
        {"最大高度", "数字型", 0, kNone, "OLE_PicHeight"}},
       {"Update [数据表项目] Set [文件最大] = 0, [自动压缩为JPG格式] = {T}, [最大宽度] = 200, [最大高度] = 0"}},
      {"是否必存在于同步项目中",
       {{"是否必存在于同步项目中", "布尔型", 0, kNone, "ISMUSTEXISTINSAMEITEM"}},
       {"Update [数据表项目] set [是否必存在于同步项目中]={F}"}},
      {"只能选择", {{"只能选择", "布尔型", 0, kNone, "ISONLYSEL"}}, {"Update [数据表项目] set [只能选择]={F}"}},
      {"是否展开", {{"是否展开", "布尔型", 0, kNone, "ISAUTOEXPORT"}}, {"Update [数据表项目] set [是否展开]={F}"}},
      {"是否只展开一级",
       {{"是否只展开一级", "布尔型", 0, kNone, "ISONLYEXPORTONE"}},
       {"Update [数据表项目] set [是否只展开一级]={F}"}},
      {"允许导入", {{"允许导入", "布尔型", 0, kNone, "CANLEADIN"}}, {"Update [数据表项目] set [允许导入]={T}"}},
      {"显示名称",
       {{"显示名称", "字符型", 50, kNone, "DATAITEMSHOWNAME"}},
       {"Update [数据表项目] set [显示名称]=[项目名称]"}},
      {"增减属性", {{"增减属性", "字符型", 50, kNone, "ADDDEC"}}, {"Update [数据表项目] set [增减属性]={q}{q}"}},
      {"列组名称",
       {{"列组名称", "字符型", 50, kNone, "DATACOLGROUPNAME"}},
       {"Update [数据表项目] set [列组名称]={q}{q}"}},
      {"字典链接方式",
       {{"字典链接方式", "布尔型", 0, kNone, "DATALIKEMODE"}},
       {"Update [数据表项目] set [字典链接方式]={F}"}},
      {"默认标识项目",
       {{"默认标识项目", "布尔型", 0, kNone, "DEFAULTIDITEM"}},
       {"Update [数据表项目] set [默认标识项目]={F}"}},
      {"导入必填项目",
       {{"导入必填项目", "布尔型", 0, kNone, "MUSTINITEM"}},
       {"Update [数据表项目] set [导入必填项目]={F}"}},
      {"默认导出项目",
       {{"默认导出项目", "布尔型", 0, kNone, "MUSTOUTITEM"}},
       {"Update [数据表项目] set [默认导出项目]={F}"}},
      {"是否接读卡器",
       {{"是否接读卡器", "布尔型", 0, kNone, "DATAISREADCARD"}},
       {"Update [数据表项目] set [是否接读卡器]={F}"}},
      {"默认查询项目",
       {{"默认查询项目", "布尔型", 0, kNone, "DATADEFINEFINDITEM"}},
       {"Update [数据表项目] set [默认查询项目]={F}"}},
      {"允许修改", {{"允许修改", "布尔型", 0, kNone, "REPAIRVALUE"}}, {"Update [数据表项目] set [允许修改]={T}"}},
      {"保存条件", {{"保存条件", "备注型", 0, kNone, "SAVEFILTER"}}, {"Update [数据表项目] set [保存条件]={q}{q}"}},
      {"保存条件说明",
       {{"保存条件说明", "备注型", 0, kNone, "SAVEFILTERMEMO"}},
       {"Update [数据表项目] set [保存条件说明]={q}{q}"}},
      {"多表联合计算公式",
       {{"多表联合计算公式", "备注型", 0, kNone, "MULTIFOX"}},
       {"Update [数据表项目] set [多表联合计算公式]={q}{q}"}},
      {"显示颜色",
       {{"显示颜色", "字符型", 50, "clBlack", "SHOWCOLOR"}},
       {"Update [数据表项目] set [显示颜色]={q}clBlack{q}"}},
      {"数据列表背景颜色",
       {{"数据列表背景颜色", "字符型", 50, "clWindow", "SHOWBKCOLOR"}},
       {"Update [数据表项目] set [数据列表背景颜色]={q}clWindow{q}"}},
      {"合并重复值",
       {{"合并重复值", "布尔型", 0, kNone, "COMBOVALUE"}},
       {"Update [数据表项目] set [合并重复值]={F}"}},
      {"自身项目值加入过滤树",
       {{"自身项目值加入过滤树", "布尔型", 0, kNone, "OWNERVALUEADDFILTERTREE"}},
       {"Update [数据表项目] set [自身项目值加入过滤树]={F}"}},
  };
  return steps;
}

// The steps for 数据表信息. Each fix has no condition and writes every row, which is right only because
// the column has just been added; used on a column already in use it would overwrite the users'
// settings.
const std::vector<ColumnStep>& TableInfoSteps() {
  static const std::vector<ColumnStep> steps = {
      {"类型", {{"类型", "字符型", 0, kNone, "TABLECLASS"}}, {"Update [数据表信息] set [类型]={q}数据表{q}"}},
      {"权限项目", {{"权限项目", "字符型", 0, kNone, "TABLERIGHTITEM"}}, {"Update [数据表信息] set [权限项目]={q}{q}"}},
      {"默认导入模式",
       {{"默认导入模式", "字符型", 0, kNone, "EXCELINMODE"}},
       {"Update [数据表信息] set [默认导入模式]={q}模式一：以新增方式导入所有数据 [速度最快]推荐{q}"}},
      {"数据添加时默认自动计算",
       {{"数据添加时默认自动计算", "布尔型", 0, kNone, "AUTOFORINADD"}},
       {"Update [数据表信息] set [数据添加时默认自动计算]={F}"}},
      {"子表是否显示信息过滤栏",
       {{"子表是否显示信息过滤栏", "布尔型", 0, kNone, "SUB_ISSHOWFILTERBAR"}},
       {"Update [数据表信息] set [子表是否显示信息过滤栏]={T}"}},
      {"子表是否显示信息栏",
       {{"子表是否显示信息栏", "布尔型", 0, kNone, "SUB_ISSHOWTOOLBAR"}},
       {"Update [数据表信息] set [子表是否显示信息栏]={T}"}},
      {"可初始化", {{"可初始化", "布尔型", 0, kNone, "ISCANINITTABLE"}}, {"Update [数据表信息] set [可初始化]={F}"}},
      {"权限范围_数据维护_过滤条件",
       {{"权限范围_数据维护_过滤条件", "备注型", 0, kNone, "RIGHT_MOD_FILTERITEM"},
        {"权限范围_数据维护_过滤信息", "备注型", 0, kNone, "RIGHT_MOD_FILTERINFO"},
        {"权限范围_数据报表_过滤条件", "备注型", 0, kNone, "RIGHT_REP_FILTERITEM"},
        {"权限范围_数据报表_过滤信息", "备注型", 0, kNone, "RIGHT_REP_FILTERINFO"}},
       {"Update [数据表信息] set [权限范围_数据维护_过滤条件] = {q}{q}, [权限范围_数据维护_过滤信息] = {q}{q}, "
        "[权限范围_数据报表_过滤条件] = {q}{q}, [权限范围_数据报表_过滤信息] = {q}{q}"}},
      {"信息窗口项目宽度",
       {{"信息窗口项目宽度", "数字型", 0, kNone, "WININFO_ITEM_WIDTH"}},
       {"Update [数据表信息] Set [信息窗口项目宽度] = 140"}},
      {"默认显示子表",
       {{"默认显示子表", "布尔型", 0, kNone, "WININFO_DEFINEAUTOSHOWSUBTABLE"}},
       {"Update [数据表信息] Set [默认显示子表] = {F}"}},
      {"默认子表显示高度比率",
       {{"默认子表显示高度比率", "数字型", 0, kNone, "WININFO_DEFINESUBWINHEIGHTBIT"}},
       {"Update [数据表信息] Set [默认子表显示高度比率] = 40"}},
  };
  return steps;
}

// This list and the three after it are read only when their table is created. A column added here
// later does not reach databases that already have the table; those need a step with
// WhenExistsAndMissing as well.
const std::vector<Column> kDisplayProperties = {
    {"管理员", "字符型", 0, kNone, "USERNAME5"},      {"数据表编号", "字符型", 0, kNone, "TABLENAMENO5"},
    {"数据表名称", "字符型", 0, kNone, "TABLENAME5"}, {"对应表", "字符型", 0, kNone, "THETABLE5"},
    {"项目名称", "备注型", 0, kNone, "ITEMNMAE"},     {"项目列表宽度", "备注型", 0, kNone, "ITEMLISTWIDT"},
};

// SQL Server default names are unique per database: 数据统计表 keeps THETABLE3, SORTNO, MEMO and
// ISLOCKSTABLESETINFO (stored databases carry them there); the later tables name theirs after table and
// column.
const std::vector<Column> kStatistics = {
    {"数据表编号", "字符型", 0, kNone, "TABLENAMENO1"},  {"数据表名称", "字符型", 0, kNone, "TABLENAME2"},
    {"对应表", "字符型", 0, kNone, "THETABLE3"},         {"序号", "数字型", 0, kNone, "SORTNO"},
    {"统计表名称", "字符型", 0, kNone, "STABLENMAE"},    {"日期范围类型", "字符型", 0, kNone, "DATEFCLASS"},
    {"默认范围项目", "字符型", 0, kNone, "DATEFCLASSITEM"}, {"备注", "备注型", 0, kNone, "MEMO"},
    {"是否锁定", "布尔型", 0, kNone, "ISLOCKSTABLESETINFO"},
};

// 对应表, 序号, 备注 and 是否锁定 leave the constraint empty because kStatistics already uses those names.
// 对应表 therefore gets VT_数据统计表参数项目_对应表 instead of a second VT_THETABLE3, which SQL Server would
// refuse.
const std::vector<Column> kStatisticsParameters = {
    {"数据表编号", "字符型", 0, kNone, "TABLENAMENO3"},
    {"数据表名称", "字符型", 0, kNone, "TABLENAME3"},
    {"对应表", "字符型"},
    {"序号", "数字型"},
    {"参数项目名称", "字符型", 0, kNone, "PARAMITEMNAME"},
    {"参数项目类型", "字符型", 0, kNone, "PARAMITEMCLASS"},
    {"默认值", "字符型", 0, kNone, "PARAMITEMDEFINEVALUE"},
    {"相关字典", "字符型", 0, kNone, "ABOUTDICTITEM"},
    {"链接项目", "字符型", 0, kNone, "LIKEITEMITEM"},
    {"链接条件", "备注型", 0, kNone, "LIKEITEMITEMFILTER"},
    {"有效值列表", "备注型", 0, kNone, "VALUELIST"},
    {"备注", "备注型"},
    {"是否锁定", "布尔型"},
};

// 模块名称 must stay in this list: MainRun takes a table without it for the old form, and would set
// the new table aside again at each run.
const std::vector<Column> kSubTables = {
    {"数据表编号", "字符型", 0, kNone, "TABLENO4"},
    {"数据表名称", "字符型", 0, kNone, "TABLENAME4"},
    {"对应表", "字符型", 0, kNone, "THETABLE4"},
    {"序号", "数字型"},
    {"模块名称", "字符型", 0, kNone, "SUBMODELNAME"},
    {"子表名称", "字符型", 0, kNone, "SUBTABLENAME"},
    {"链接条件", "备注型", 0, kNone, "LINKFILTER"},
    {"链接项目", "备注型", 0, kNone, "LINKITEM"},
    {"隐藏项目", "备注型", 0, kNone, "NOTSHOWITEM"},
    {"同步主表公式ACCESS", "备注型", 0, kNone, "SYNCFORMULAACCESS"},
    {"同步主表公式SQLSERVER", "备注型", 0, kNone, "SYNCFORMULASQLSERVER"},
    {"可新增", "布尔型", 0, kNone, "CANADD"},
    {"可修改", "布尔型", 0, kNone, "CANMOD"},
    {"可删除", "布尔型", 0, kNone, "CANDEL"},
    {"可导入", "布尔型", 0, kNone, "CANIN"},
    {"显示为子表", "布尔型", 0, kNone, "SHOWATSUB"},
    {"隐藏链接项目", "布尔型", 0, kNone, "NOTSHOWLIKEITEM"},
    {"同步主表状态", "布尔型", 0, kNone, "SYNCMAINTABLE"},
    {"同步子表状态", "布尔型", 0, kNone, "SYNCSUBTABLE"},
    {"同步删除子表", "布尔型", 0, kNone, "SYNCSUBTABLEDELETE"},
    {"是否锁定", "布尔型", 0, kNone, "ISLOCKSUBTABLESETINFO"},
};

// Used for SQL Server only. ExportTemplates writes the Access columns out in its own statement, so
// a new column has to be entered in both places.
const std::vector<Column> kExportTemplates = {
    {"数据表编号", "字符型", 50, kNone, "CT_TABLENO_OUTEXCEL"},
    {"数据表名称", "字符型", 100, kNone, "CT_TABLENAME_OUTEXCEL"},
    {"对应表", "字符型", 100, kNone, "CT_TBNAME_OUTEXCEL"},
    {"导出模板名称", "字符型", 50, kNone, "CT_TEMPNAME_OUTEXCEL"},
    {"更新时间", "日期型", 0, kNone, "CT_POSTDATETIME_OUTEXCEL"},
    {"模板项目信息", "备注型", 0, kNone, "CT_TEMPITEMINFO_OUTEXCEL"},
};

// A table made with CreateAuditedTable, and the columns then added to it in this order.
struct TypedTable {
  const char* name;
  std::vector<TypedColumn> columns;
};

// The tables of the classified dictionary. VT_DATADICT_CLASS is also the mark that the dictionary
// has been converted: once it exists, ClassifiedDictionaryDue is false and none of these tables is
// looked at again.
const std::vector<TypedTable>& ClassifiedDictionaryTables() {
  static const std::vector<TypedTable> tables = {
      {"VT_DATADICT_GROUP", {{"序号", "整数型", 0, "NULL"}, {"名称", "字符型", 255}, {"备注", "备注型"}}},
      {"VT_DATADICT_CLASS",
       {{"组序", "整数型", 0, "NULL"},
        {"组名", "字符型", 255},
        {"序号", "整数型", 0, "NULL"},
        {"名称", "字符型", 255},
        {"全称", "字符型", 255},
        {"锁定编辑本类名", "布尔型", 0, "FALSE"},
        {"锁定编辑子项目", "布尔型", 0, "FALSE"},
        {"备注", "备注型"},
        {"约束信息", "备注型"}}},
      {"VT_DATADICT_ITEM",
       {{"组序", "整数型", 0, "NULL"},
        {"组名", "字符型", 255},
        {"类序", "整数型", 0, "NULL"},
        {"类名", "字符型", 255},
        {"序号", "整数型", 0, "NULL"},
        {"上级代码", "字符型", 255},
        {"代码", "字符型", 255},
        {"名称", "字符型", 255},
        {"综合名称", "字符型", 255},
        {"分级名称", "字符型", 255},
        {"分类号", "字符型", 50},
        {"分类综合名称", "字符型", 255},
        {"备注", "备注型"},
        {"约束信息", "备注型"},
        {"ImageIndexField", "整数型", 0, "NULL"},
        {"临时标识_综合名称", "字符型", 255},
        {"临时标识_分级名称", "字符型", 255},
        {"StructurePic_Width", "整数型", 0, "NULL"},
        {"StructurePic_Height", "整数型", 0, "NULL"},
        {"StructurePic_Shape", "字符型", 255},
        {"StructurePic_Color", "整数型", 0, "NULL"},
        {"StructurePic_Align", "字符型", 255},
        {"StructurePic_ImageIndex", "整数型", 0, "NULL"},
        {"StructurePic_ImageAlign", "字符型", 255}}},
      {"VT_STRUCTUREPIC_PARAM",
       {{"HSPACE", "整数型", 0, "NULL"},
        {"VSPACE", "整数型", 0, "NULL"},
        {"LINECOLOR", "整数型", 0, "NULL"},
        {"LINEWIDTH", "整数型", 0, "NULL"},
        {"ITEMWidth", "整数型", 0, "NULL"},
        {"ITEMHeight", "整数型", 0, "NULL"},
        {"ITEMShape", "字符型", 255},
        {"ITEMColor", "整数型", 0, "NULL"}}},
  };
  return tables;
}

// Compares names trimmed and with ASCII letters lowered, so " id" finds "ID"; other characters,
// such as the Chinese column names, must match byte for byte. It looks in the list it is given,
// not in the database, so a column added after the list was read is not found.
bool Listed(const std::vector<std::string>& columns, const std::string& name) {
  const std::string key = text::AsciiLower(text::Trim(name));
  for (const auto& c : columns)
    if (text::AsciiLower(text::Trim(c)) == key) return true;
  return false;
}

// A part of a dictionary code as StrToInt reads it: optional sign and digits, blanks around allowed.
int CodePart(const std::string& part, const std::string& code) {
  const std::string t = text::Trim(part);
  // Steps over one sign, so that i stands on the first digit.
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  // At least one digit and at most nine, leading zeros included. Nine digits cannot overflow in
  // stoi, and the 100000 that DictionaryCodes adds still fits an int: 999999999 becomes
  // 1000099999. Empty text, a lone sign and "12a" all fail here.
  bool ok = i < t.size() && t.size() - i <= 9;
  for (std::size_t j = i; ok && j < t.size(); ++j) ok = t[j] >= '0' && t[j] <= '9';
  // Not caught in this file, so one bad code ends the run; the message names both the whole code
  // and the part, so that the row can be found.
  if (!ok) throw std::runtime_error("字典代码 " + code + " 中的 '" + part + "' 不是有效的整数");
  return std::stoi(t);
}

// A column of the table set aside, as the dialect declares it: the same kind of value, numbers kept
// exactly (a counter becomes a plain number, so the copy keeps the old numbers).
std::string AsideColumnType(const db::Field& f, bool access) {
  // The declared size decides between a sized column and an unlimited one. A size of 0 or less
  // counts as unknown and takes the unlimited type.
  const int n = f.Size();
  const std::string size = std::to_string(n);
  switch (f.Kind()) {
    case db::FieldKind::AutoInc:
      // Access counters have 32 bits, which Integer holds there. SQL Server IDs are made as Bigint
      // in this file, and Integer could be too small for them.
      return access ? "Integer" : "Bigint";
    case db::FieldKind::Integer:
      return "Integer";
    case db::FieldKind::Largeint:
      return "Bigint";
    case db::FieldKind::Smallint:
      return "Smallint";
    case db::FieldKind::Float:
      return access ? "Double" : "Float";
    case db::FieldKind::BCD:
      return "Money";
    case db::FieldKind::DateTime:
      return "DateTime";
    case db::FieldKind::Boolean:
      return access ? "logical" : "bit";
    case db::FieldKind::String:
      // An Access text column holds at most 255 characters. A String field of size 300 becomes
      // Memo there, but Varchar(300) on SQL Server, whose limit is 8000.
      if (access) return n > 0 && n <= 255 ? "Varchar(" + size + ")" : "Memo";
      return n > 0 && n <= 8000 ? "Varchar(" + size + ")" : "text";
    case db::FieldKind::WideString:
      if (access) return n > 0 && n <= 255 ? "Varchar(" + size + ")" : "Memo";
      // SQL Server stores two bytes for a character of nVarchar, so its limit is 4000, half that
      // of Varchar.
      return n > 0 && n <= 4000 ? "nVarchar(" + size + ")" : "ntext";
    case db::FieldKind::Memo:
      return access ? "Memo" : "ntext";
    case db::FieldKind::Blob:
      return "Image";
    case db::FieldKind::Bytes:
      return n > 0 && n <= 8000 ? "Binary(" + size + ")" : "Image";
    case db::FieldKind::VarBytes:
      return n > 0 && n <= 8000 ? "Varbinary(" + size + ")" : "Image";
  }
  return "Memo";
}

// Gives the names in list order with commas between them. The same list is used for the INSERT and
// for its SELECT, so the columns pair up by position. An empty list gives empty text, which is no
// valid column list; CarryOver returns before that can happen.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + TVeltrane::BracketName(name);
  return list;
}

// Holds the state of one run. The component and the notes list belong to the caller and must
// outlive the object.
class Upgrade {
 public:
  // The dialect is told by the date delimiter, as Access writes dates between # signs. It is read
  // once, so the component must not change to another database during the run.
  Upgrade(TVeltrane& v, std::vector<std::string>* notes)
      : v_(v), access_(v.SysDateQuote() == "#"), notes_(notes) {}

  // What step 24 converts must be there before the run changes anything.
  void CheckBeforeChanges() {
    // Asked only when the conversion is due; a database already converted need not have the old
    // dictionary any more.
    if (ClassifiedDictionaryDue()) CheckDictionarySources(v_);
  }

  void Prepare() {
    // CreateAuditedTable and AddTypedColumn receive only the VT object, so it must have the
    // connection and the dialect before ClassifiedDictionary runs. An exception here is let go,
    // and the run continues.
    try {
      v_.VT().Sys_ADOConnection = v_.Sys_AdoConnection();
      v_.VT().DialectCode = access_ ? "A" : "S";
    } catch (const std::exception&) {
    }
  }

  void ImportTags() {
    // The LOCK table stands for all the others: when it has both columns, the walk through every
    // table is skipped.
    if (SysColumnExists(v_, "LOCK", "IMPORT_TAG") && SysColumnExists(v_, "LOCK", "IMPORT_STAG")) return;
    for (const std::string& table : Connection().TableNames()) {
      // The two columns are tested and added separately, so a table that has just one of them gets
      // the other. A table that refuses the change does not keep the next ones from getting
      // theirs.
      if (!ColumnExists(&Connection(), table, "IMPORT_TAG"))
        Guarded("Alter Table " + TVeltrane::BracketName(table) + " Add [IMPORT_TAG] Integer");
      if (!ColumnExists(&Connection(), table, "IMPORT_STAG"))
        Guarded("Alter Table " + TVeltrane::BracketName(table) + " Add [IMPORT_STAG] varChar(255)");
    }
  }

  void MainRun() {
    const std::string q = v_.SysStringQuote();
    // Guarded, because 类型 may not exist yet; the statement then fails without harm, and
    // TableInfoSteps adds and fills the column further down. The quotes are put in here because
    // Guarded does not expand {q}.
    Guarded("Update [数据表信息] Set [类型] = " + q + "数据表" + q + " Where [类型] IS NULL Or [类型] = " + q + q);

    WhenMissing("数据表项目", {"是否显示于选择列表",
                               {{"是否显示于选择列表", "布尔型", 0, kNone, "VT_TABLE_SHOWINSELLIST"}},
                               {"Update [数据表项目] SET [是否显示于选择列表] = [是否显示于列表中]"}});
    WhenMissing("数据表项目",
                {"量改项目", {{"量改项目", "布尔型", 0, kNone, "VT_TABLE_MULTIMODITEM"}}, {"Update [数据表项目] SET [量改项目] = {T}"}});
    // Both dialect columns start as copies of the one formula used so far. 计算公式 is split the same
    // way in the next step.
    WhenMissing("数据表项目", {"多表联合计算公式(ACCESS)",
                               {{"多表联合计算公式(ACCESS)", "备注型", 0, kNone, "VT_TABLE_MULTIFOR_ACCESS"},
                                {"多表联合计算公式(SQLSERVER)", "备注型", 0, kNone, "VT_TABLE_MULTIFOR_SQLSERVER"}},
                               {"Update [数据表项目] SET [多表联合计算公式(ACCESS)] = [多表联合计算公式], "
                                "[多表联合计算公式(SQLSERVER)] = [多表联合计算公式]"}});
    WhenMissing("数据表项目", {"计算公式(ACCESS)",
                               {{"计算公式(ACCESS)", "备注型", 0, kNone, "VT_TABLE_FOR_ACCESS"},
                                {"计算公式(SQLSERVER)", "备注型", 0, kNone, "VT_TABLE_FOR_SQLSERVER"}},
                               {"Update [数据表项目] SET [计算公式(ACCESS)] = [计算公式], [计算公式(SQLSERVER)] = [计算公式]"}});

    RecordStructureChange(v_);

    if (!SysTableExists(v_, "VT_TABLE_IDLIST")) {
      v_.CreateIdTable("VT_TABLE_IDLIST", true);
      Add("VT_TABLE_IDLIST", {{"ID_NO", "字符型", 255, kNone, "VT_TABLE_IDLIST_IDNO"},
                              {"ID_ID", "数字型", 0, kNone, "VT_TABLE_IDLIST_IDID"}});
    }
    WhenExistsAndMissing("数据统计表", {"允许二次统计",
                                       {{"允许二次统计", "布尔型", 0, kNone, "DATASTATICS_CANNEWSTATICS"}},
                                       {"Update [数据统计表] SET [允许二次统计] = {F}"}});
    DictionaryCodes();
    DictionaryFullNames();
    WhenExistsAndMissing("VT_DATADICT_ITEM", {"分类号",
                                             {{"分类号", "字符型", 50, kNone, "DATADICT_ITEM_CLASSNO"},
                                              {"分类综合名称", "字符型", 255, kNone, "DATADICT_ITEM_CLASSNOANDNAME"}},
                                             {}});
    if (!SysTableExists(v_, "数据表显示属性")) {
      v_.CreateIdTable("数据表显示属性", true);
      Add("数据表显示属性", kDisplayProperties);
    }
    // One test covers two tables: the parameter table is created together with 数据统计表 and is not
    // looked for itself.
    if (!SysTableExists(v_, "数据统计表")) {
      v_.CreateIdTable("数据统计表", true);
      Add("数据统计表", kStatistics);
      v_.CreateIdTable("数据统计表参数项目", true);
      Add("数据统计表参数项目", kStatisticsParameters);
    }
    // Has to follow the creation above: kStatisticsParameters has no 字典链接方式, so a parameter table
    // made a moment ago gets the column here too.
    WhenExistsAndMissing("数据统计表参数项目", {"字典链接方式",
                                               {{"字典链接方式", "布尔型", 0, kNone, "PARAMTABLEDATALIKEMODE"}},
                                               {"Update [数据统计表参数项目] set [字典链接方式]={F}"}});
    // A sub-table table of the old form, without module names, is replaced by the new one; the old one is
    // kept under another name and its rows are carried over where the columns allow.
    std::string oldSubTables;
    // The old form is known by the missing 模块名称. After SetAside the name is free, so the next
    // test, which is no else branch, creates the new table both for a database that never had one
    // and for one whose table was just set aside.
    if (SysTableExists(v_, "数据表子表") && !SysColumnExists(v_, "数据表子表", "模块名称"))
      oldSubTables = SetAside("数据表子表");
    if (!SysTableExists(v_, "数据表子表")) {
      v_.CreateIdTable("数据表子表", true);
      Add("数据表子表", kSubTables);
    }
    // Comes after Add, because the columns to copy are found by comparing the old table with the
    // finished new one.
    if (!oldSubTables.empty()) CarryOver(oldSubTables, "数据表子表");

    // Steps 18 and 19 look columns up in these lists only: what this run added is not seen again.
    const std::vector<std::string> itemColumns = Connection().ColumnNames("数据表项目");
    const std::vector<std::string> infoColumns = Connection().ColumnNames("数据表信息");
    for (const ColumnStep& step : DataItemSteps())
      if (!Listed(itemColumns, step.missing)) Apply("数据表项目", step);
    for (const ColumnStep& step : TableInfoSteps())
      if (!Listed(infoColumns, step.missing)) Apply("数据表信息", step);

    ExportTemplates();
    WhenExistsAndMissing("数据表提醒",
                         {"农历", {{"农历", "布尔型", 0, kNone, "DATETYPE"}}, {"Update [数据表提醒] set [农历]={F}"}});
    WhenExistsAndMissing("数据表提醒", {"自动发送提醒邮件",
                                       {{"自动发送提醒邮件", "布尔型", 0, kNone, "vt_Email_AutoSend"},
                                        {"邮箱地址", "字符型", 255, kNone, "vt_Email_SendAdd"}},
                                       {"Update [数据表提醒] set [自动发送提醒邮件]={F},[邮箱地址]={q}{q}"}});
    WhenExistsAndMissing("数据表提醒", {"自动发送提醒短信",
                                       {{"自动发送提醒短信", "布尔型", 0, kNone, "vt_Note_AutoSend"},
                                        {"手机号码", "字符型", 255, kNone, "vt_Note_SendHandNo"},
                                        {"短信内容", "备注型", 255, kNone, "vt_Note_SendContent"}},
                                       {"Update [数据表提醒] set [自动发送提醒短信]={F},[手机号码]={q}{q}"}});
    ClassifiedDictionary();

    // ISNULL differs between the dialects: in Access it tests one value, on SQL Server it replaces
    // a null with its second argument. The Access form therefore fills null names only, the SQL
    // Server form empty ones as well.
    if (access_)
      Fix("Update [数据表项目] set [显示名称]=[项目名称] where ISNULL(显示名称)");
    else
      Fix("Update [数据表项目] set [显示名称]=[项目名称] where ISNULL(显示名称," + q + q + ")=" + q + q);
    // The test looks at 显示颜色 alone; where it is null or empty, both colours are written together.
    Fix("Update [数据表项目] set [显示颜色]=" + q + "clBlack" + q + ",[数据列表背景颜色]=" + q + "clWindow" + q +
        " where ( [显示颜色] IS NULL ) Or ([显示颜色]=" + q + q + ")");
    Commands();
    if (!access_) InstallTopyShortFunction(v_);
  }

 private:
  // Not checked for null here; UpgradeSystemStructure has done so before it makes the object.
  db::Connection& Connection() { return *v_.Sys_AdoConnection(); }

  // Puts the dialect's own quote and truth values into a statement, so the lists above need one
  // text for both. {q}{q} becomes an empty text literal.
  std::string Expand(const std::string& fix) const {
    std::string s = TVeltrane::ReplaceText(fix, "{q}", v_.SysStringQuote(), true);
    s = TVeltrane::ReplaceText(s, "{T}", v_.SysTrueLiteral(), true);
    return TVeltrane::ReplaceText(s, "{F}", v_.SysFalseLiteral(), true);
  }
  // A data statement whose failure ends the run.
  void Fix(const std::string& sql) {
    // The text is not read afterwards: with false as the second argument, ExecSql has to report a
    // failure by an exception.
    std::string error;
    v_.ExecSql(Expand(sql), false, error);
  }
  // A statement whose failure is let go.
  void Guarded(const std::string& sql) {
    // The statement goes out as it is, without Expand, so it must not contain {q}, {T} or {F}. The
    // error text is dropped; CarryOver calls ExecSql itself because it needs that text.
    std::string error;
    v_.ExecSql(sql, true, error);
  }
  void Add(const std::string& table, const std::vector<Column>& columns) {
    // AddSysColumn takes the constraint before the label, the other way round than Column lists
    // them. Both are text, so a swap would compile.
    for (const Column& c : columns) AddSysColumn(v_, table, c.name, c.constraint, c.label, c.length, c.defaultText);
  }
  // The columns come first, since the fixes write into them.
  void Apply(const std::string& table, const ColumnStep& step) {
    Add(table, step.columns);
    for (const char* fix : step.fixes) Fix(fix);
  }
  void WhenMissing(const std::string& table, const ColumnStep& step) {
    if (!SysColumnExists(v_, table, step.missing)) Apply(table, step);
  }
  void WhenExistsAndMissing(const std::string& table, const ColumnStep& step) {
    if (SysTableExists(v_, table)) WhenMissing(table, step);
  }

  // 代码序号: each part of the dotted code plus 100000, so that codes sort by their numbers as text.
  void DictionaryCodes() {
    // The column is its own mark: once 代码序号 exists, the codes are not worked out again.
    if (!SysTableExists(v_, "VT_DATADICT_ITEM") || SysColumnExists(v_, "VT_DATADICT_ITEM", "代码序号")) return;
    AddSysColumn(v_, "VT_DATADICT_ITEM", "代码序号", "DATADICT_ITEM_LEVELNOSER", "字符型", 255, kNone);
    // Gives every row its code unchanged; only codes with a dot are then rewritten below, so "3"
    // stays "3".
    Fix("Update [VT_DATADICT_ITEM] SET [代码序号] = [代码]");
    // "1.9" becomes "100001.100009" and "1.10" becomes "100001.100010". As plain text "1.10" would
    // come before "1.9"; with six digits in each part the order is that of the numbers. Parts from
    // 0 to 899999 give six digits.
    EditRows("SELECT * FROM [VT_DATADICT_ITEM] WHERE [代码] LIKE '%.%'", [](db::Query& rows) {
      const std::string code = rows.FieldByName("代码").AsString();
      std::string serial;
      for (const std::string& part : TVeltrane::SplitText(code, ".")) {
        if (!serial.empty()) serial += ".";
        serial += std::to_string(CodePart(part, code) + 100000);
      }
      rows.FieldByName("代码序号").SetValue(db::Variant(serial));
    });
  }

  // 全称: the level names with "/" between the levels.
  void DictionaryFullNames() {
    if (!SysTableExists(v_, "VT_DATADICT_ITEM") || SysColumnExists(v_, "VT_DATADICT_ITEM", "全称")) return;
    AddSysColumn(v_, "VT_DATADICT_ITEM", "全称", "DATADICT_ITEM_ALLLEVELNAME", "字符型", 255, kNone);
    // SQL Server replaces the dots in one statement. For Access the names are copied first, and
    // only the rows with a dot are then changed one by one in code: "A.B.C" becomes "A/B/C".
    if (!access_) {
      Fix("Update [VT_DATADICT_ITEM] SET [全称] = REPLACE([分级名称], '.', '/')");
      return;
    }
    Fix("Update [VT_DATADICT_ITEM] SET [全称] = [分级名称]");
    EditRows("SELECT * FROM [VT_DATADICT_ITEM] Where [分级名称] LIKE '%.%'", [](db::Query& rows) {
      rows.FieldByName("全称").SetValue(
          db::Variant(TVeltrane::ReplaceText(rows.FieldByName("分级名称").AsString(), ".", "/", true)));
    });
  }

  void Note(const std::string& text) {
    // A caller that passes no list gets no messages; the steps themselves run the same.
    if (notes_) notes_->push_back(text);
  }

  // Renames `table` to `table`_旧_<yyyymmddhhnnss> the way both dialects and their real engines can: a new
  // table with the same columns, every row copied into it, then the old one dropped. Any failure ends the
  // run before the drop, so the rows are never without a table.
  std::string SetAside(const std::string& table) {
    const platform::CivilTime t = v_.Clock().Now();
    char stamp[32];
    // Fixed widths with leading zeros make 14 digits, so the names of several copies sort by time.
    // Two copies within one second would have the same name; the CREATE TABLE then fails while the
    // old table is still there.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    const std::string aside = table + "_旧_" + stamp;
    std::vector<std::string> names;
    std::string columns;
    {
      // The condition 1=0 returns no rows but still describes the columns. The block ends the
      // query before the table it reads is dropped.
      db::Query shape(Connection());
      shape.SetSql("SELECT * FROM " + TVeltrane::BracketName(table) + " WHERE 1=0");
      shape.Open();
      for (std::size_t i = 0; i < shape.FieldCount(); ++i) {
        const db::Field& f = shape.FieldAt(i);
        names.push_back(f.Name());
        columns += (i ? ", " : "") + TVeltrane::BracketName(f.Name()) + " " + AsideColumnType(f, access_);
      }
    }
    // Only names and types are declared, with no key, default or counter, so the INSERT can write
    // the old ID values as they are.
    Fix("CREATE TABLE " + TVeltrane::BracketName(aside) + " (" + columns + ")");
    Fix("INSERT INTO " + TVeltrane::BracketName(aside) + " (" + NameList(names) + ") SELECT " + NameList(names) +
        " FROM " + TVeltrane::BracketName(table));
    // Counted in the copy and before the drop, so the message gives what was really saved, and a
    // copy that cannot be read ends the run with the old table in place.
    const std::string rows = CountRows(aside);
    Fix("Drop Table " + TVeltrane::BracketName(table));
    Note("旧格式的 " + TVeltrane::BracketName(table) + " 已改名为 " + TVeltrane::BracketName(aside) + " 保存(" + rows +
         " 行),并建立了新的 " + TVeltrane::BracketName(table));
    return aside;
  }

  // The rows of the table set aside, copied into the new table through the columns both have (its own
  // ID numbers them anew). Rows the new columns cannot take stay where they are, and the run says so.
  void CarryOver(const std::string& aside, const std::string& table) {
    const std::vector<std::string> target = Connection().ColumnNames(table);
    std::vector<std::string> shared;
    // ID is left out because the new table numbers its own rows; SQL Server refuses explicit
    // values for an identity column by default.
    for (const std::string& c : Connection().ColumnNames(aside))
      if (!text::EqualsNoCase(c, "ID") && Listed(target, c)) shared.push_back(c);
    if (shared.empty()) {
      Note("新的 " + TVeltrane::BracketName(table) + " 与 " + TVeltrane::BracketName(aside) +
           " 没有相同的列,旧的行留在 " + TVeltrane::BracketName(aside) + " 中");
      return;
    }
    std::string error;
    // Failures are let go here because the rows are still in the table set aside; the error text
    // decides which message is given.
    v_.ExecSql("INSERT INTO " + TVeltrane::BracketName(table) + " (" + NameList(shared) + ") SELECT " +
                   NameList(shared) + " FROM " + TVeltrane::BracketName(aside),
               true, error);
    if (!error.empty()) {
      Note("旧的行未能复制到新的 " + TVeltrane::BracketName(table) + ",仍保存在 " + TVeltrane::BracketName(aside) +
           " 中: " + error);
      return;
    }
    // The copy has no condition, so the row count of the source is also the number of rows copied.
    Note("已把 " + TVeltrane::BracketName(aside) + " 的 " + CountRows(aside) + " 行复制到新的 " +
         TVeltrane::BracketName(table) + "(列: " + NameList(shared) + ")");
  }

  std::string CountRows(const std::string& table) {
    // COUNT(*) returns exactly one row, even for an empty table, so no test for the end is needed.
    // The number stays text, as it is only put into messages.
    db::Query count(Connection());
    count.SetSql("SELECT COUNT(*) FROM " + TVeltrane::BracketName(table));
    count.Open();
    return count.FieldAt(0).AsString();
  }

  // Runs `change` on each row of the query between Edit and Post. The callers write another column
  // than the one their query filters on, so a posted row still fits the selection.
  template <typename Change>
  void EditRows(const std::string& sql, Change change) {
    db::Query rows(Connection());
    rows.SetSql(sql);
    rows.Open();
    for (; !rows.Eof(); rows.Next()) {
      rows.Edit();
      change(rows);
      rows.Post();
      // Lets waiting events be handled after each row, so a large dictionary does not block the
      // program. Handlers can therefore run in the middle of the conversion.
      v_.Events().ProcessMessages();
    }
  }

  void ExportTemplates() {
    if (SysTableExists(v_, "数据表导出模板")) return;
    if (!access_) {
      Fix("CREATE TABLE [数据表导出模板](ID Bigint IDENTITY NOT NULL CONSTRAINT CT_ID_OUTEXCEL PRIMARY KEY)");
      Add("数据表导出模板", kExportTemplates);
      return;
    }
    Fix("CREATE TABLE [数据表导出模板](ID Counter PRIMARY KEY)");
    // Access takes a pair of double quotes as empty text. All the columns are added by one
    // statement; 更新时间 is the one without a default.
    const std::string empty = "Default \"\"";
    Fix("Alter Table [数据表导出模板] Add [数据表编号] Varchar(50) " + empty + ",[数据表名称] Varchar(100) " + empty +
        ",[对应表] Varchar(100) " + empty + ",[导出模板名称] Varchar(100) " + empty +
        ",[更新时间] DateTime,[模板项目信息] Memo " + empty);
  }

  // Asked twice, before the first change and again in ClassifiedDictionary. No step between the
  // two may create VT_DATADICT_CLASS, or the conversion would be skipped.
  bool ClassifiedDictionaryDue() { return v_.UseClassifiedDictionary && !SysTableExists(v_, "VT_DATADICT_CLASS"); }

  void ClassifiedDictionary() {
    if (!ClassifiedDictionaryDue()) return;
    TVT& vt = v_.VT();
    for (const TypedTable& table : ClassifiedDictionaryTables()) {
      CreateAuditedTable(vt, table.name);
      for (const TypedColumn& c : table.columns) AddTypedColumn(vt, table.name, c.name, c.label, c.length, c.defaultText);
    }
    // Runs after the loop, when all the tables of the list have their columns.
    RestructureDataDictionary(v_);
  }

  // The command table's SQL Server and Access statement columns.
  void Commands() {
    // Read once before any column is added. That is enough, since each name tested below occurs
    // only once.
    const std::vector<std::string> columns = Connection().ColumnNames("数据指令");
    if (!Listed(columns, "序号")) {
      AddSysColumn(v_, "数据指令", "序号", "SERNO", "数字型", 0, kNone);
      // Written only when the column is new; all existing commands start with the same number.
      Fix("Update [数据指令] Set [序号] = 1");
    }
    for (const char* dialect : {"SQL", "ACCESS"}) {
      // The first column has no number: SQL指令, SQL指令2 up to SQL指令13, then the same for ACCESS, 26
      // in all. The suffix without 指令 (SQL, SQL2) names the default constraint.
      for (int n = 1; n <= 13; ++n) {
        const std::string suffix = std::string(dialect) + (n == 1 ? "" : std::to_string(n));
        const std::string column = std::string(dialect) + "指令" + (n == 1 ? "" : std::to_string(n));
        if (!Listed(columns, column)) AddSysColumn(v_, "数据指令", column, suffix, "备注型", 0, kNone);
      }
    }
  }

  TVeltrane& v_;
  bool access_;
  std::vector<std::string>* notes_;
};

}  // namespace

// Returns true after a complete run and false when none was due. Failures come as exceptions, and
// the notes added until then stay in the caller's list.
bool UpgradeSystemStructure(framework::TVeltrane& component, bool force, const std::string& executable,
                            std::vector<std::string>* notes) {
  if (!component.Sys_AdoConnection()) throw std::runtime_error("没有数据库连接");
  Upgrade upgrade(component, notes);
  upgrade.Prepare();
  // Whatever can refuse the run does so before the first change: the INI file behind the due test, and
  // the old dictionary the classified one is made from.
  const bool due = StructureUpgradeDue(component, executable);
  // The due test has been made even for a forced run, so an error in it stops that run too.
  if (!due && !force) return false;
  upgrade.CheckBeforeChanges();
  // Only a forced run adds the import columns, as this may go through every table of the database.
  if (force) upgrade.ImportTags();
  upgrade.MainRun();
  return true;
}

}  // namespace vt::schema
