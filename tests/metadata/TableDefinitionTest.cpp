/*
 * Checks how table and item descriptions stored in two database tables become marked property
 * texts, under both database dialects. A test creates the description tables, inserts rows and
 * loads them, mostly through the fixture's Load, then compares whole texts or picks out single
 * properties with PropertyValue. Two long constants hold the expected item texts, and Fill adapts
 * them to the dialect and to the item or layout list. The upgrade function handed to a load
 * records its call and then throws, so the loads here all run with a failing upgrade. Clock and
 * operator values are fixture state and must be set before loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "DefinitionFixture.h"
#include "metadata/PropertyText.h"
#include "metadata/TableDefinition.h"

namespace vt_test {
namespace {

using vt::metadata::GetTableDefinition;
using vt::metadata::LoadTableDefinition;
using vt::metadata::PropertyValue;
using vt::platform::RecordingDialogs;

// The markers alone delimit a value, so a comma inside it, as in "x,y", needs no escaping even
// though commas also join the properties. An absent property and an empty one both read as "", so
// a caller cannot tell them apart through PropertyValue.
TEST(PropertyText, ReadsTheFirstOccurrenceBetweenTheMarkers) {
  vt::metadata::PropertyTextWriter w;
  w.Add("ITEMNAME", "名称");
  w.Add("NAME", "x,y");
  w.Add("EMPTY", "");
  EXPECT_EQ(w.Text(), "[B_ITEMNAME]名称[E_ITEMNAME],[B_NAME]x,y[E_NAME],[B_EMPTY][E_EMPTY]");
  EXPECT_EQ(PropertyValue(w.Text(), "ITEMNAME"), "名称");
  EXPECT_EQ(PropertyValue(w.Text(), "NAME"), "x,y");  // "[B_NAME]" is not found inside "[B_ITEMNAME]"
  EXPECT_EQ(PropertyValue(w.Text(), "EMPTY"), "");
  EXPECT_EQ(PropertyValue(w.Text(), "MISSING"), "");
  EXPECT_EQ(PropertyValue("[B_K]a[E_K],[B_K]b[E_K]", "K"), "a");
  EXPECT_EQ(PropertyValue("[E_K]x[B_K]a", "K"), "");  // the end marker first: nothing
}

// What the unforced and forced upgrade runs were asked for, in order.
struct RecordedUpgrade {
  // One entry per call, holding the force flag: {false, true} means an unforced run followed by a
  // forced one.
  std::vector<bool> runs;
  // The returned function captures this, so the recorder must outlive the load that uses it. As a
  // fixture member it does.
  vt::metadata::StructureUpgrade Function() {
    return [this](vt::framework::TVeltrane&, bool force) {
      runs.push_back(force);
      // Thrown after the flag is recorded, so the call still counts while the loader has to carry
      // on past the error.
      throw std::runtime_error("upgrade errors are ignored");
    };
  }
};

class TableDefinition : public DefinitionTest {
 protected:
  // Everything one load hands back, kept by value so that results of several loads can be compared
  // side by side.
  struct Loaded {
    bool ok = false;
    std::string tableText, physical, failure;
    std::vector<std::string> items, layout;
  };
  // On a query of its own, or on `reuse` as a caller loading several tables in turn does.
  Loaded Load(const std::string& table, bool layout = true, vt::db::Query* reuse = nullptr) {
    // A fresh result for each call, so no texts from an earlier load can leak into the lists being
    // checked.
    Loaded l;
    vt::db::Query own(*connection_);
    vt::db::Query& q = reuse ? *reuse : own;
    // A null layout pointer asks for the item list alone. The name goes through untouched,
    // including surrounding spaces, because the tests rely on the loader to trim it.
    l.ok = GetTableDefinition(*v_, q, table, l.tableText, &l.items, layout ? &l.layout : nullptr, l.physical,
                              upgrade_.Function(), &l.failure);
    return l;
  }
  // Yes/no columns of Access never hold NULL: a null there reads as No.
  std::string NullYes() const { return Access() ? "否" : "是"; }
  // Collects runs over all loads of a test; a test that loads several times and checks the runs of
  // one must clear it in between.
  RecordedUpgrade upgrade_;
};

// Expected text for an item whose row sets nearly all columns. It is compared as a whole, so
// property order and the commas count too. Adjacent literals are joined by the language, which
// makes a marker split over two source lines, such as "[E_" and "LINEGROUPNO]", one marker.
// INFOWINITEMWIDTH and ISFORMATINGEGINAPPEND come from the table's row, not the item's: the
// inserted item sets neither, and 12.5 is the width given to the table.
const char kFullItem[] =
    "[B_ITEMNO]02[E_ITEMNO],[B_ITEMNAME]名称[E_ITEMNAME],[B_ITEMSHOWNAME]客户名称[E_ITEMSHOWNAME],"
    "[B_FIELDNAME]MC[E_FIELDNAME],[B_DATACLASS]字符型[E_DATACLASS],[B_DATATABLENO]001[E_DATATABLENO],"
    "[B_DATATABLENAME]客户[E_DATATABLENAME],[B_TABLENAME]KH[E_TABLENAME],[B_ITEMMEMO]备注一[E_ITEMMEMO],"
    "[B_INFOWINITEMWIDTH]12.5[E_INFOWINITEMWIDTH],[B_STATE]正常[E_STATE],[B_READONLYITEM]是[E_READONLYITEM],"
    "[B_MUSTITEM]是[E_MUSTITEM],[B_FILTERKEYINITEM]否[E_FILTERKEYINITEM],[B_SAMEVALUE]否[E_SAMEVALUE],"
    "[B_NOTSAMEVALUE]是[E_NOTSAMEVALUE],[B_NOTSAMEVALUEFAN]本单位[E_NOTSAMEVALUEFAN],"
    "[B_REPAIRVALUE]否[E_REPAIRVALUE],[B_ONLYSEL]是[E_ONLYSEL],[B_COPYITEM]是[E_COPYITEM],"
    "[B_MULTIMODITEM]否[E_MULTIMODITEM],[B_CANLEADIN]否[E_CANLEADIN],[B_DEFINE]无名[E_DEFINE],"
    "[B_LINEITEM]客户.名称[E_LINEITEM],[B_LINEFILTER][类型]='A'[E_LINEFILTER],"
    "[B_DATALIKEMODE]是[E_DATALIKEMODE],[B_FILTERTREEITEM]是[E_FILTERTREEITEM],[B_LINEGROUPNO]3[E_"
    "LINEGROUPNO],"
    "[B_COLGROUPNAME]基本[E_COLGROUPNAME],[B_EXCELLEADINIDITEM]是[E_EXCELLEADINIDITEM],"
    "[B_EXCELLEADINMUSTHAVEITEM]是[E_EXCELLEADINMUSTHAVEITEM],[B_EXCELLEADINOUTITEM]否[E_EXCELLEADINOUTITEM],"
    "[B_DEFAULTFINDITEM]是[E_DEFAULTFINDITEM],[B_OWNERVALUEADDFILTERTREE]是[E_OWNERVALUEADDFILTERTREE],"
    "[B_SAMEITEM]联系人[E_SAMEITEM],[B_SAMEFILTER]x=1[E_SAMEFILTER],"
    "[B_ISMUSTEXISTINSAMEITEM]否[E_ISMUSTEXISTINSAMEITEM],[B_CHARLENGTH]40[E_CHARLENGTH],"
    "[B_CODE]客户类别[E_CODE],[B_CODEFILTER][E_CODEFILTER],[B_JOINFILTERTREE]是[E_JOINFILTERTREE],"
    "[B_ISAUTOEX]是[E_ISAUTOEX],[B_ISONLYEXONE]是[E_ISONLYEXONE],[B_ISDOUBLECODE]是[E_ISDOUBLECODE],"
    "[B_ISAUTONO]是[E_ISAUTONO],[B_NOABB]KH-[E_NOABB],[B_NODATEABB]yyyymmdd[E_NODATEABB],"
    "[B_NOFRONT]HQ20261216-[E_NOFRONT],[B_NOLENGTH]6[E_NOLENGTH],[B_DEFINENO]000001[E_DEFINENO],"
    "[B_ISREADCARD]是[E_ISREADCARD],[B_NUMBERABB]货币[E_NUMBERABB],[B_NUMBERLENGTH]10[E_NUMBERLENGTH],"
    "[B_BIT]2[E_BIT],[B_MONEYCHAR]$[E_MONEYCHAR],[B_UNITCHAR]元[E_UNITCHAR],[B_SUM]合计[E_SUM],"
    "[B_ISGREATBOUND]是[E_ISGREATBOUND],[B_GREATBOUND]0[E_GREATBOUND],"
    "[B_ISGREATEQUALBOUND]是[E_ISGREATEQUALBOUND],[B_GREATEQUALBOUND]1[E_GREATEQUALBOUND],"
    "[B_ISLESSBOUND]是[E_ISLESSBOUND],[B_LESSBOUND]100[E_LESSBOUND],"
    "[B_ISLESSEQUALBOUND]是[E_ISLESSEQUALBOUND],[B_LESSEQUALBOUND]99[E_LESSEQUALBOUND],"
    "[B_ISEQUALBOUND]是[E_ISEQUALBOUND],[B_EQUALBOUND]5[E_EQUALBOUND],"
    "[B_ISNOTEQUALBOUND]是[E_ISNOTEQUALBOUND],[B_NOTEQUALBOUND]6[E_NOTEQUALBOUND],"
    "[B_DATEFORMAT]yyyy-mm-dd[E_DATEFORMAT],[B_OLEABB]图片[E_OLEABB],"
    "[B_ONLYSAVEOLEFILEPATH]是[E_ONLYSAVEOLEFILEPATH],[B_OLEFILEMAXSIZE]1.5[E_OLEFILEMAXSIZE],"
    "[B_OLEAUTOZIPJPG]是[E_OLEAUTOZIPJPG],[B_OLEPICWIDTH]320[E_OLEPICWIDTH],[B_OLEPICHEIGHT]240[E_"
    "OLEPICHEIGHT],"
    "[B_SHOWINGRID]是[E_SHOWINGRID],[B_TABLEITEMWIDTH]80[E_TABLEITEMWIDTH],[B_SORT]升序[E_SORT],"
    "[B_ISVISIBLEINWINDOW]是[E_ISVISIBLEINWINDOW],[B_HOR]1[E_HOR],[B_ROW]2[E_ROW],[B_HEIGHT]22[E_HEIGHT],"
    "[B_WIDTH]160[E_WIDTH],[B_SAVEFILTER][名称]<>''[E_SAVEFILTER],[B_SAVEFILTERMEMO]名称不能为空[E_"
    "SAVEFILTERMEMO],"
    "[B_FORMULA]<项目:编号>[E_FORMULA],[B_ADDDEC]减少项[E_ADDDEC],[B_ISAUTOFORMULA]是[E_ISAUTOFORMULA],"
    "[B_COLOR]clRed[E_COLOR],[B_BKCOLOR]clYellow[E_BKCOLOR],[B_COMBOVALUE]是[E_COMBOVALUE],"
    "[B_ISFORMATINGEGINAPPEND]是[E_ISFORMATINGEGINAPPEND],[B_SHOWINSELLIST]否[E_SHOWINSELLIST],"
    "[B_OLDVALUE][E_OLDVALUE]";

// The item of only the columns that must hold a value; {Y} stands for a null yes/no read as yes.
const char kBareItem[] =
    "[B_ITEMNO]编号号[E_ITEMNO],[B_ITEMNAME]编号[E_ITEMNAME],[B_ITEMSHOWNAME]编号[E_ITEMSHOWNAME],"
    "[B_FIELDNAME]BH[E_FIELDNAME],[B_DATACLASS]字符型[E_DATACLASS],[B_DATATABLENO]001[E_DATATABLENO],"
    "[B_DATATABLENAME]客户[E_DATATABLENAME],[B_TABLENAME]KH[E_TABLENAME],[B_ITEMMEMO][E_ITEMMEMO],"
    "[B_INFOWINITEMWIDTH]12.5[E_INFOWINITEMWIDTH],[B_STATE]正常[E_STATE],[B_READONLYITEM]否[E_READONLYITEM],"
    "[B_MUSTITEM]否[E_MUSTITEM],[B_FILTERKEYINITEM]否[E_FILTERKEYINITEM],[B_SAMEVALUE]{Y}[E_SAMEVALUE],"
    "[B_NOTSAMEVALUE]否[E_NOTSAMEVALUE],[B_NOTSAMEVALUEFAN][E_NOTSAMEVALUEFAN],"
    "[B_REPAIRVALUE]{Y}[E_REPAIRVALUE],[B_ONLYSEL]{ONLYSEL}[E_ONLYSEL],[B_COPYITEM]否[E_COPYITEM],"
    "[B_MULTIMODITEM]否[E_MULTIMODITEM],{CANLEADIN}[B_DEFINE][E_DEFINE],"
    "[B_LINEITEM][E_LINEITEM],[B_LINEFILTER][E_LINEFILTER],"
    "[B_DATALIKEMODE]否[E_DATALIKEMODE],[B_FILTERTREEITEM]否[E_FILTERTREEITEM],[B_LINEGROUPNO]0[E_"
    "LINEGROUPNO],"
    "[B_COLGROUPNAME][E_COLGROUPNAME],[B_EXCELLEADINIDITEM]否[E_EXCELLEADINIDITEM],"
    "[B_EXCELLEADINMUSTHAVEITEM]否[E_EXCELLEADINMUSTHAVEITEM],[B_EXCELLEADINOUTITEM]{Y}[E_EXCELLEADINOUTITEM]"
    ","
    "[B_DEFAULTFINDITEM]否[E_DEFAULTFINDITEM],{OWNER}"
    "[B_SAMEITEM][E_SAMEITEM],[B_SAMEFILTER][E_SAMEFILTER],"
    "[B_ISMUSTEXISTINSAMEITEM]{Y}[E_ISMUSTEXISTINSAMEITEM],[B_CHARLENGTH]NULL[E_CHARLENGTH],"
    "[B_CODE][E_CODE],[B_CODEFILTER][E_CODEFILTER],[B_JOINFILTERTREE]否[E_JOINFILTERTREE],"
    "[B_ISAUTOEX]否[E_ISAUTOEX],[B_ISONLYEXONE]否[E_ISONLYEXONE],[B_ISDOUBLECODE]否[E_ISDOUBLECODE],"
    "[B_ISAUTONO]否[E_ISAUTONO],[B_NOABB][E_NOABB],[B_NODATEABB][E_NODATEABB],"
    "[B_NOFRONT][E_NOFRONT],[B_NOLENGTH]NULL[E_NOLENGTH],[B_DEFINENO][E_DEFINENO],"
    "[B_ISREADCARD]否[E_ISREADCARD],[B_NUMBERABB]常规[E_NUMBERABB],[B_{NUMBERLENGTH}]NULL[E_{NUMBERLENGTH}],"
    "[B_BIT]NULL[E_BIT],[B_MONEYCHAR]￥[E_MONEYCHAR],[B_UNITCHAR][E_UNITCHAR],[B_SUM][E_SUM],"
    "[B_ISGREATBOUND]否[E_ISGREATBOUND],[B_GREATBOUND]NULL[E_GREATBOUND],"
    "[B_ISGREATEQUALBOUND]否[E_ISGREATEQUALBOUND],[B_GREATEQUALBOUND]NULL[E_GREATEQUALBOUND],"
    "[B_ISLESSBOUND]否[E_ISLESSBOUND],[B_LESSBOUND]NULL[E_LESSBOUND],"
    "[B_ISLESSEQUALBOUND]否[E_ISLESSEQUALBOUND],[B_LESSEQUALBOUND]NULL[E_LESSEQUALBOUND],"
    "[B_ISEQUALBOUND]否[E_ISEQUALBOUND],[B_EQUALBOUND][E_EQUALBOUND],"
    "[B_ISNOTEQUALBOUND]否[E_ISNOTEQUALBOUND],[B_NOTEQUALBOUND][E_NOTEQUALBOUND],"
    "[B_DATEFORMAT]NULL[E_DATEFORMAT],[B_OLEABB]NULL[E_OLEABB],"
    "[B_ONLYSAVEOLEFILEPATH]否[E_ONLYSAVEOLEFILEPATH],[B_OLEFILEMAXSIZE]0[E_OLEFILEMAXSIZE],"
    "[B_OLEAUTOZIPJPG]否[E_OLEAUTOZIPJPG],[B_OLEPICWIDTH]200[E_OLEPICWIDTH],[B_OLEPICHEIGHT]200[E_"
    "OLEPICHEIGHT],"
    "[B_SHOWINGRID]否[E_SHOWINGRID],[B_TABLEITEMWIDTH]100[E_TABLEITEMWIDTH],[B_SORT][E_SORT],"
    "[B_ISVISIBLEINWINDOW]否[E_ISVISIBLEINWINDOW],[B_HOR]NULL[E_HOR],[B_ROW]NULL[E_ROW],[B_HEIGHT]NULL[E_"
    "HEIGHT],"
    "[B_WIDTH]NULL[E_WIDTH],[B_SAVEFILTER][E_SAVEFILTER],[B_SAVEFILTERMEMO][E_SAVEFILTERMEMO],"
    "[B_FORMULA][E_FORMULA],[B_ADDDEC]增加项[E_ADDDEC],[B_ISAUTOFORMULA]否[E_ISAUTOFORMULA],"
    "[B_COLOR]clBlack[E_COLOR],[B_BKCOLOR]clWindow[E_BKCOLOR],[B_COMBOVALUE]否[E_COMBOVALUE],"
    "[B_ISFORMATINGEGINAPPEND]是[E_ISFORMATINGEGINAPPEND],[B_SHOWINSELLIST]{Y}[E_SHOWINSELLIST],"
    "[B_OLDVALUE][E_OLDVALUE]";

// Applies the pairs in order, each over the whole text, so a later pair also sees what an earlier
// one inserted. The search strings must not be empty, as an empty one matches at any position and
// the loop would not end.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // After a replacement the search resumes behind the inserted text. This matters when that text
  // contains the search string: on SQL Server "[B_ISFORMATINGEGINAPPEND]是" is replaced by itself,
  // and resuming at the same position would loop forever.
  for (const auto& [from, to] : values)
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
      text.replace(p, from.size(), to);
  return text;
}

// Compares complete texts for one filled and one nearly empty item, in both lists. A default that
// changes, a property that moves or a name that is respelled therefore fails here.
TEST_P(TableDefinition, ReadsTheTableAndEveryItemWithTheirNullDefaults) {
  CreateDescriptionTables();
  // The spaces around the number and the physical name must be gone from the result, which has 001
  // and KH. Columns left out stay null, and that is where the long import mode text and the append
  // flag in the expected table text come from.
  Insert("数据表信息", {{"编号", " 001 "},
                        {"名称", "客户"},
                        {"对应表", " KH "},
                        {"列表锁定列数", 2},
                        {"是否分页显示", false},
                        {"每页显示记录数", 50},
                        {"信息窗口项目宽度", 12.5}});
  // Display number 2, although inserted first, so the expected place behind 编号 proves that the
  // list is sorted. The padded item number " 02 " is expected back as 02, and the numbering prefix
  // loses its outer spaces as well.
  Insert("数据表项目", Item("客户", "名称", "MC", "字符型", 2,
                            {{"项目编号", " 02 "},
                             {"显示名称", "客户名称"},
                             {"注解", "备注一"},
                             {"只读项目", true},
                             {"必填项目", true},
                             {"匹配输入", false},
                             {"允许重复值", false},
                             {"不允许重复值", true},
                             {"不允许重复值范围", "本单位"},
                             {"允许修改", false},
                             {"只能选择", true},
                             {"复制项目", true},
                             {"量改项目", false},
                             {"允许导入", false},
                             {"默认值", "无名"},
                             {"链接项目", "客户.名称"},
                             {"链接条件", "[类型]='A'"},
                             {"字典链接方式", true},
                             {"过滤树项目", true},
                             {"链接组号", 3},
                             {"列组名称", "基本"},
                             {"默认标识项目", true},
                             {"导入必填项目", true},
                             {"默认导出项目", false},
                             {"默认查询项目", true},
                             {"自身项目值加入过滤树", true},
                             {"同步项目", "联系人"},
                             {"同步条件", "x=1"},
                             {"是否必存在于同步项目中", false},
                             {"字符长度", 40},
                             {"相关字典", "客户类别"},
                             {"加入过滤树", true},
                             {"是否展开", true},
                             {"是否只展开一级", true},
                             {"是否多选", true},
                             {"自动编号", true},
                             {"编号格式", "KH-"},
                             {"流水号日期格式", "yyyymmdd"},
                             {"编号前辍", " <单位简码>YYYYMMDD- "},
                             {"编号长度", 6},
                             {"缺省编号", "000001"},
                             {"是否接读卡器", true},
                             {"数字属性", "货币"},
                             {"整数位数", 10},
                             {"小数位", 2},
                             {"货币符号", "$"},
                             {"单位符号", "元"},
                             {"统计属性", "合计"},
                             {"指定大于范围", true},
                             {"大于范围", "0"},
                             {"指定大于等于范围", true},
                             {"大于等于范围", "1"},
                             {"指定小于范围", true},
                             {"小于范围", "100"},
                             {"指定小于等于范围", true},
                             {"小于等于范围", "99"},
                             {"指定等于范围", true},
                             {"等于范围", "5"},
                             {"指定不等于范围", true},
                             {"不等于范围", "6"},
                             {"日期格式", "yyyy-mm-dd"},
                             {"OLE属性", "图片"},
                             {"只存储OLE文件路径", true},
                             {"文件最大", 1.5},
                             {"自动压缩为JPG格式", true},
                             {"最大宽度", 320.0},
                             {"最大高度", 240.0},
                             {"是否显示于列表中", true},
                             {"列项宽度", 80},
                             {"排序", "升序"},
                             {"是否显示于信息窗口中", true},
                             {"行位", 1},
                             {"列位", 2},
                             {"行高", 22},
                             {"列宽", 160},
                             {"保存条件", "[名称]<>''"},
                             {"保存条件说明", "名称不能为空"},
                             {"计算公式", "<项目:编号>"},
                             {"增减属性", "减少项"},
                             {"是否自动动态刷新", true},
                             {"显示颜色", "clRed"},
                             {"数据列表背景颜色", "clYellow"},
                             {"合并重复值", true},
                             {"是否显示于选择列表", false}}));
  // Sets no optional columns, so its text shows the null defaults collected in kBareItem.
  Insert("数据表项目", Item("客户", "编号", "BH", "字符型", 1));
  // Display number 0 would put this row first if its state were not checked. The next row has the
  // same number and a familiar item name but belongs to another table, so it tests the filter on
  // the table name.
  Insert("数据表项目", Item("客户", "作废", "ZF", "字符型", 0, {{"状态", "无效"}}));
  Insert("数据表项目", Item("供应商", "名称", "MC", "字符型", 0));
  // Fills <单位简码> in the prefix above. Together with the date from the fixture's clock it gives the
  // expected HQ20261216-.
  v_->UnitShortCode = "HQ";

  std::vector<std::string> seen;
  // The handler gets the lists by reference and may be given a null layout, hence the check before
  // size(). It stores what it saw before throwing, and the load must still succeed.
  v_->OnTableDefinitionLoaded = [&](const std::string& name, std::vector<std::string>& items,
                                    std::vector<std::string>* layout) {
    seen = {name, std::to_string(items.size()), layout ? std::to_string(layout->size()) : "null"};
    throw std::runtime_error("the handler's errors are ignored");
  };
  // Filled beforehand so that the later check for an empty list shows that the load cleared it.
  v_->TableDefinitionAuxList1 = {"x"};
  // The padded name must find the rows stored under 客户.
  auto l = Load(" 客户 ");
  ASSERT_TRUE(l.ok) << l.failure;
  EXPECT_EQ(l.physical, "KH");
  EXPECT_EQ(l.tableText,
            "[B_TABLENO]001[E_TABLENO],[B_TABLENAME]客户[E_TABLENAME],[B_TABLE]KH[E_TABLE],"
            "[B_LOCKNUM]2[E_LOCKNUM],[B_ISPAGESHOW]否[E_ISPAGESHOW],[B_PAGESIZE]50[E_PAGESIZE],"
            "[B_EXCELLEADINMODE]模式一：以新增方式导入所有数据 [速度最快]推荐[E_EXCELLEADINMODE],"
            "[B_ISFORMATINGEGINAPPEND]" +
                NullYes() +
                "[E_ISFORMATINGEGINAPPEND],"
                "[B_INFOWINITEMWIDTH]12.5[E_INFOWINITEMWIDTH]");
  // The append flag is null in the table row, so its value depends on the dialect and is patched
  // into both expected texts.
  const std::string flag = NullYes();
  const std::string full =
      Fill(kFullItem, {{"[B_ISFORMATINGEGINAPPEND]是", "[B_ISFORMATINGEGINAPPEND]" + flag}});
  // {Y} is settled here for both lists. The other placeholders are left for the comparisons below,
  // where the item and the layout text need different values.
  const std::string bare = Fill(
      kBareItem, {{"[B_ISFORMATINGEGINAPPEND]是", "[B_ISFORMATINGEGINAPPEND]" + flag}, {"{Y}", NullYes()}});
  ASSERT_EQ(l.items.size(), 2u);  // display order; the invalid item and the other table's are left out
  // A null 只能选择 reads as 否 in the item text on both dialects, while the layout text below takes
  // the dialect's null value.
  EXPECT_EQ(l.items[0], Fill(bare, {{"{ONLYSEL}", "否"},
                                    {"{CANLEADIN}", "[B_CANLEADIN]" + NullYes() + "[E_CANLEADIN],"},
                                    {"{OWNER}", "[B_OWNERVALUEADDFILTERTREE]否[E_OWNERVALUEADDFILTERTREE],"},
                                    {"{NUMBERLENGTH}", "NUMBERLENGTH"}}));
  EXPECT_EQ(l.items[1], full);
  // By row and column: 编号 (no position, first) before 名称 (1, 2); the layout texts have their own four
  // differences.
  ASSERT_EQ(l.layout.size(), 2u);
  // The four differences are the null default of ONLYSEL, the absence of CANLEADIN and
  // OWNERVALUEADDFILTERTREE, and the name NUMLENGTH in place of NUMBERLENGTH.
  EXPECT_EQ(l.layout[0], Fill(bare, {{"{ONLYSEL}", NullYes()},
                                     {"{CANLEADIN}", ""},
                                     {"{OWNER}", ""},
                                     {"{NUMBERLENGTH}", "NUMLENGTH"}}));
  // Three replacements suffice here: the row sets 只能选择, so the differing null default does not
  // show. The bracket in "NUMBERLENGTH]" matches the opening and the closing marker alike, so both
  // are renamed.
  EXPECT_EQ(l.layout[1], Fill(full, {{"[B_CANLEADIN]否[E_CANLEADIN],", ""},
                                     {"[B_OWNERVALUEADDFILTERTREE]是[E_OWNERVALUEADDFILTERTREE],", ""},
                                     {"NUMBERLENGTH]", "NUMLENGTH]"}}));
  // The name arrives with its spaces, as the caller wrote it, and the sizes show that both lists
  // were already filled when the handler ran.
  EXPECT_EQ(seen, (std::vector<std::string>{" 客户 ", "2", "2"}));
  EXPECT_TRUE(v_->TableDefinitionAuxList1.empty());
  // A successful load asks for one unforced run and no forced one.
  EXPECT_EQ(upgrade_.runs, std::vector<bool>{false});  // the unforced run's error is ignored
  EXPECT_TRUE(dialogs_.shown().empty());
}

// Separates the defaults for a missing table row from those for null columns in an existing row,
// which are not the same.
TEST_P(TableDefinition, ATableWithoutRowGetsTheDefaultTextAndStillItsItems) {
  CreateDescriptionTables();
  // A quote of either dialect inside the name is doubled, never ends the literal.
  const std::string name = "客'户\"表";
  Insert("数据表项目", Item(name, "名称", "MC", "字符型", 1));
  // No layout is requested, which covers the null layout pointer on a load that succeeds.
  auto l = Load(" " + name + " ", false);
  ASSERT_TRUE(l.ok) << l.failure;
  // Without a row there is no physical name to read, so the trimmed table name takes its place.
  EXPECT_EQ(l.physical, name);
  // The append flag is 否 on both dialects here, whereas a null flag in an existing row reads as 是
  // on SQL Server. The import mode is likewise the short 模式一 instead of the long text used for a
  // null.
  EXPECT_EQ(l.tableText, "[B_TABLENO]000[E_TABLENO],[B_TABLENAME]" + name + "[E_TABLENAME],[B_TABLE]" + name +
                             "[E_TABLE],[B_LOCKNUM]0[E_LOCKNUM],[B_ISPAGESHOW]是[E_ISPAGESHOW],"
                             "[B_PAGESIZE]100[E_PAGESIZE],[B_EXCELLEADINMODE]模式一[E_EXCELLEADINMODE],"
                             "[B_ISFORMATINGEGINAPPEND]否[E_ISFORMATINGEGINAPPEND],"
                             "[B_INFOWINITEMWIDTH]140[E_INFOWINITEMWIDTH]");
  ASSERT_EQ(l.items.size(), 1u);
  // Items repeat these two values of the table, so the table's defaults must reach them as well.
  EXPECT_EQ(PropertyValue(l.items[0], "INFOWINITEMWIDTH"), "140");
  EXPECT_EQ(PropertyValue(l.items[0], "ISFORMATINGEGINAPPEND"), "否");

  // Neither a row nor items is still a success: the caller gets empty lists, and no upgrade is
  // needed to explain them.
  auto none = Load("没有的表");
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.layout.empty());

  // One query for several loads: the item order left by one does not break the next.
  vt::db::Query shared(*connection_);
  // The second pass is the one that matters, since it starts with the query as the first load left
  // it, sorted for the layout.
  for (int i = 0; i < 2; ++i) {
    auto again = Load(name, true, &shared);
    ASSERT_TRUE(again.ok) << i << ": " << again.failure;
    EXPECT_EQ(again.items.size(), 1u);
  }
}

// Each case stores a prefix, reloads the definition and reads NOFRONT back, so expansion is tested
// as part of loading and not as a separate function.
TEST_P(TableDefinition, ExpandsTheNumberingPrefixPlaceholdersInOrder) {
  CreateDescriptionTables();
  Insert("数据表项目", Item("客户", "编号", "BH", "字符型", 1));
  // A month and day below ten show that MMDD is padded to 0305.
  clock_.Set({2024, 3, 5, 10, 0, 0, 0});
  v_->LocalNumber = "01";
  v_->UnitNumber = "7";
  v_->MachineNumber = "YYYY";  // inserted before the year is: the year replaces it too
  v_->UnitShortCode = "SC";
  v_->CurrentUnit = "总店";
  v_->OperatorNumber = "N1";
  v_->OperatorJobNumber = "J1";
  v_->OperatorAttribute = "A1";
  v_->OperatorArea = "R1";
  v_->OperatorName = "张三";
  // Values are replaced one after another over the whole prefix: "<操作机编号>-<单位编号>" first becomes
  // "YYYY-7" and then "2024-7". Several placeholders share one source, such as the three short
  // codes that all give SC. Outer spaces are trimmed, and an unknown placeholder stays as written.
  const std::pair<const char*, const char*> kCases[] = {
      {"YYYYMMDD-<本地编号>", "20240305-01"},
      {"YYYYMM", "202403"},
      {" <日期>/MMDD/YYYY ", "20240305/0305/2024"},
      {"<操作机编号>-<单位编号>", "2024-7"},
      {"<单位简码><专营店简码><公司简码>", "SCSCSC"},
      {"<单位><专营店><公司>", "总店总店总店"},
      {"<系统管理员编号><管理员编号><系统管理员工号><管理员工号>", "N1N1J1J1"},
      {"<系统管理员属性><管理员属性><系统管理员区域><管理员区域>", "A1A1R1R1"},
      {"<系统管理员姓名>|<管理员姓名>|<未知>", "张三|张三|<未知>"},
  };
  for (const auto& [prefix, expected] : kCases) {
    // There is no WHERE clause because the table holds one item. The prefix is pasted into the
    // statement, so a case containing a single quote would need doubling first.
    connection_->Execute("UPDATE [数据表项目] SET [编号前辍] = '" + std::string(prefix) + "'");
    auto l = Load("客户");
    ASSERT_TRUE(l.ok) << l.failure;
    // Both texts must expand the prefix the same way; at(0) throws if a list came back empty
    // instead of reading past its end.
    EXPECT_EQ(PropertyValue(l.items.at(0), "NOFRONT"), expected) << prefix;
    EXPECT_EQ(PropertyValue(l.layout.at(0), "NOFRONT"), expected) << prefix;
  }
}

// The three rows give a different order for each list. By display number they are 乙 1, 甲 2, 丙 3;
// by row and then column they are 丙 (1, 2), 甲 (1, 5), 乙 (2, 1).
TEST_P(TableDefinition, ItemsAreReadOnceAndOrderedOnTheClientForBothLists) {
  CreateDescriptionTables();
  Insert("数据表项目", Item("客户", "乙", "B", "字符型", 1, {{"行位", 2}, {"列位", 1}}));
  Insert("数据表项目", Item("客户", "甲", "A", "字符型", 2, {{"行位", 1}, {"列位", 5}}));
  Insert("数据表项目", Item("客户", "丙", "C", "字符型", 3, {{"行位", 1}, {"列位", 2}}));
  vt::db::Query shared(*connection_);
  Trace();
  // The second round shows that a query already used and sorted still costs one statement and
  // yields the same orders.
  for (int load = 0; load < 2; ++load) {
    // Drops the statements of the previous round and of the setup, so the count below covers one
    // load.
    sent_.clear();
    auto l = Load("客户", true, &shared);
    ASSERT_TRUE(l.ok) << l.failure;
    std::vector<std::string> names, layout;
    for (const auto& t : l.items) names.push_back(PropertyValue(t, "ITEMNAME"));
    for (const auto& t : l.layout) layout.push_back(PropertyValue(t, "ITEMNAME"));
    EXPECT_EQ(names, (std::vector<std::string>{"乙", "甲", "丙"}));
    EXPECT_EQ(layout, (std::vector<std::string>{"丙", "甲", "乙"}));
    // The query stays on the item rows in layout order, held: going back runs nothing again.
    shared.First();
    EXPECT_EQ(shared.FieldByName("项目名称").AsString(), "丙");
    // rfind with position 0 matches at the start of the statement alone. The count is taken after
    // First(), so building both lists and moving back to the first row together account for a
    // single select.
    EXPECT_EQ(std::count_if(sent_.begin(), sent_.end(),
                            [](const std::string& s) { return s.rfind("select * from [数据表项目]", 0) == 0; }),
              1)
        << load;
  }
}

// Uses the entry point that takes two open queries instead of running its own.
TEST_P(TableDefinition, ReadsTheRowsAlreadyOpenWithTheirFiltersOff) {
  CreateDescriptionTables();
  Insert("数据表信息", {{"编号", "9"},
                        {"名称", "客户"},
                        {"对应表", "KH"},
                        {"列表锁定列数", 0},
                        {"是否分页显示", true},
                        {"每页显示记录数", 10}});
  Insert("数据表项目", Item("客户", "乙", "B", "字符型", 2));
  Insert("数据表项目", Item("客户", "甲", "A", "字符型", 1));
  vt::db::Query info(*connection_), items(*connection_);
  // Neither select has a WHERE or ORDER BY clause, so the item order expected below has to come
  // from the load.
  info.SetSql("select * from [数据表信息]");
  info.Open();
  items.SetSql("select * from [数据表项目]");
  items.Open();
  // With this filter active the query shows 甲 alone. Getting two texts back proves that the load
  // switched the filter off.
  items.SetFilter("[项目名称] = '甲'");
  items.SetFiltered(true);
  std::string tableText, physical;
  std::vector<std::string> texts;
  // The name passed matches no row, yet the result is that of 客户: the open rows decide, not the
  // name.
  ASSERT_TRUE(LoadTableDefinition(*v_, info, items, "ignored", tableText, &texts, nullptr, false, physical,
                                  upgrade_.Function()));
  EXPECT_EQ(physical, "KH");
  EXPECT_EQ(PropertyValue(tableText, "TABLENO"), "9");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(PropertyValue(texts[0], "ITEMNAME"), "甲");
  EXPECT_EQ(PropertyValue(texts[1], "ITEMNAME"), "乙");
}

// These two columns have a built-in fallback, so a description table without them loads normally.
TEST_P(TableDefinition, TwoColumnsMayBeMissingWithoutRepair) {
  CreateDescriptionTables({"增减属性", "是否显示于选择列表"});
  Insert("数据表项目", Item("客户", "名称", "MC", "字符型", 1));
  auto l = Load("客户");
  ASSERT_TRUE(l.ok) << l.failure;
  EXPECT_EQ(PropertyValue(l.items.at(0), "ADDDEC"), "增加项");
  // 是 on both dialects, unlike a null in an existing column, which reads as 否 on Access: a missing
  // column takes the default and not a stored value.
  EXPECT_EQ(PropertyValue(l.items.at(0), "SHOWINSELLIST"), "是");
  EXPECT_EQ(upgrade_.runs, std::vector<bool>{false});
}

// An outdated or damaged description: the two messages, one forced upgrade, the restart.
TEST_P(TableDefinition, AnUnreadableDefinitionRunsTheForcedUpgradeAndRestarts) {
  // One way of making the definition unreadable: columns to leave out of the tables, and the item
  // row to insert into what remains.
  struct Case {
    const char* what;
    std::vector<std::string> missingColumns;
    Row item;
  };
  // The second case has all columns but a null field name, so the failure comes from the data and
  // not from the structure. The last row is written by hand with three columns, so that the insert
  // does not mention the missing 显示序号.
  const Case kCases[] = {
      {"a missing column", {"是否显示于信息窗口中"}, Item("客户", "名称", "MC", "字符型", 1)},
      {"a null that must hold a value", {}, Item("客户", "名称", "MC", "字符型", 1, {{"字段名称", nullptr}})},
      {"no column to sort by",
       {"显示序号"},
       Row{{"项目名称", "名称"}, {"数据表名称", "客户"}, {"状态", "正常"}}},
  };
  // Runs on over all cases because the application's own counter is not reset between them.
  int restarts = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The first case finds no tables. Later ones must drop both before creating them again with
    // other columns missing.
    if (v_->TableExists(connection_.get(), "数据表项目")) {
      connection_->Execute("DROP TABLE [数据表信息]");
      connection_->Execute("DROP TABLE [数据表项目]");
    }
    CreateDescriptionTables(c.missingColumns);
    Insert("数据表项目", c.item);
    // Dialogs and runs are cleared so that the exact lists expected below belong to this case
    // alone.
    dialogs_.Clear();
    upgrade_.runs.clear();
    auto l = Load("客户");
    EXPECT_FALSE(l.ok);
    EXPECT_FALSE(l.failure.empty());
    // The unforced run comes before reading, the forced one after reading failed. Both throw, and
    // the closing message and the restart must follow all the same.
    EXPECT_EQ(upgrade_.runs, (std::vector<bool>{false, true}));
    EXPECT_EQ(
        dialogs_.Texts(RecordingDialogs::Kind::Information),
        (std::vector<std::string>{"系统正在进行结构调整，请稍等……", "系统结构调整完成，请重新登录系统!!"}));
    // Exactly one more restart per case; the counter is raised within the comparison.
    EXPECT_EQ(app_.restarts(), ++restarts);
    EXPECT_TRUE(app_.terminated());
  }
}

// Runs the whole fixture suite once per dialect. The fixture's Access() follows this parameter,
// and NullYes depends on it.
INSTANTIATE_TEST_SUITE_P(Dialects, TableDefinition, ::testing::Values("access", "sqlserver"));

}  // namespace
}  // namespace vt_test
