/*
 * Turns the one-table dictionary tree into the group, class and item tables by building SQL text
 * and running it on the component's connection. The constructor fixes the quote character and the
 * audit values for the whole run. Run then checks the tables, reads the top-level entries and
 * opens the transaction, inside which Convert writes the group and the classes and calls AddItems
 * to walk each subtree. Every write goes through Exec, which turns a reported error into an
 * exception, so the catch in Run is the single place that rolls back.
 */
#include "schema/Dictionary.h"

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "platform/Clock.h"

namespace vt::schema {
namespace {

using framework::TVeltrane;

// The text tells the user that no data was changed, so it may be raised only before the first
// write.
std::string MissingTableMessage(const std::string& table) {
  return "数据库中没有表 " + TVeltrane::BracketName(table) + ",字典结构升级没有进行,数据未作任何改动";
}

struct OldEntry {
  std::int64_t id = 0;
  std::string caption;
  bool lockCaption = false, lockItem = false;
};

// The rows of one level of the old tree, in ID order; the query is closed before any of them is
// converted, so the conversion holds one open query at a time.
std::vector<OldEntry> ReadEntries(db::Connection& connection, const std::string& sql, bool withLocks) {
  db::Query query(connection);
  query.SetSql(sql);
  query.Open();
  std::vector<OldEntry> rows;
  for (; !query.Eof(); query.Next()) {
    OldEntry e;
    e.id = query.FieldByName("ID").AsInteger();
    e.caption = query.FieldByName("CAPTION").AsString();
    // Only the class rows store the two lock flags. For item rows the columns are not read and
    // both flags stay false.
    if (withLocks) {
      e.lockCaption = query.FieldByName("IsLockCaption").AsBoolean();
      e.lockItem = query.FieldByName("IsLockItem").AsBoolean();
    }
    rows.push_back(std::move(e));
  }
  return rows;
}

// One conversion run. It keeps a reference to the component, which must outlive it.
class Restructuring {
 public:
  explicit Restructuring(TVeltrane& v) : v_(v), q_(v.SysStringQuote()) {
    // Connection() dereferences the pointer without a test of its own, so a missing connection has
    // to stop the run here.
    if (!v.Sys_AdoConnection()) throw std::runtime_error("没有数据库连接");
    // The clock is read once, so all rows written by a run carry the same time.
    platform::CivilTime t = v.Clock().Now();
    char now[32];
    std::snprintf(now, sizeof now, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string dq = v.SysDateQuote();
    std::string at = dq + now + dq, by = Text(v.OperatorName);
    // The four values follow the order AddDateTime, AddOperator, LastModDateTime, LastModOperator.
    // Each Insert must therefore end its column list with these four in that order.
    audit_ = at + "," + by + "," + at + "," + by;
  }

  // Everything or nothing: the conversion runs in one transaction, and the first statement that fails
  // undoes it all and raises.
  void Run() {
    for (const char* table : {"VT_DATADICT_GROUP", "VT_DATADICT_CLASS", "VT_DATADICT_ITEM"})
      if (!TVeltrane::TableExists(&Connection(), table)) throw std::runtime_error(MissingTableMessage(table));
    CheckDictionarySources(v_);
    // The classes are read before the dialog opens because their count sets the length of the bar.
    std::vector<OldEntry> classes =
        ReadEntries(Connection(), "Select * from [数据字典] Where [ShowLevel] = 0 Order by [ID]", true);
    TVeltrane::ProgressDialog dialog = v_.ShowProgressDialog(false, kRestructureProgressText, "", "");
    // Three classes give a range of 1 to 10: one step after the deletes, one after the group, two
    // for each class and one after each of the two updates. A step added to or removed from
    // Convert must be matched here.
    v_.SetProgressRange(dialog, 1, 2 * static_cast<int>(classes.size()) + 4);
    Connection().BeginTrans();
    try {
      Convert(dialog, classes);
      Connection().CommitTrans();
    } catch (const std::exception& e) {
      // The failed statement or commit may already have ended the transaction, so it is rolled
      // back only while it is still open.
      if (Connection().InTransaction()) Connection().RollbackTrans();
      v_.CloseProgressDialog(dialog);
      throw std::runtime_error(std::string("字典结构升级失败,所有改动已撤销。\n") + e.what());
    }
    v_.CloseProgressDialog(dialog);
  }

 private:
  void Convert(TVeltrane::ProgressDialog& dialog, const std::vector<OldEntry>& classes) {
    // The deletes belong to the transaction too, so a later failure brings back the previous
    // contents of the three tables.
    Exec("DELETE FROM [VT_DATADICT_GROUP]");
    Exec("DELETE FROM [VT_DATADICT_CLASS]");
    Exec("DELETE FROM [VT_DATADICT_ITEM]");
    v_.StepProgress(dialog, 1, 1);

    const std::string group = Text(kDefaultDictionaryGroup);
    // The group's number 1 is written out again in the class rows, the item rows and the "1." that
    // begins each item code. These places have to change together.
    Exec("Insert Into [VT_DATADICT_GROUP]([序号], [名称], [备注], [AddDateTime], [AddOperator], "
         "[LastModDateTime], [LastModOperator]) Values(1," +
         group + ", " + q_ + q_ + "," + audit_ + ")");
    v_.StepProgress(dialog, 1, 1);

    // Classes are numbered by position, not by their old ID: top-level entries with the IDs 7 and
    // 12 become classes 1 and 2.
    int number = 0;
    for (const OldEntry& c : classes) {
      ++number;
      Exec("Insert Into [VT_DATADICT_CLASS]([组序], [组名], [序号], [名称], [全称], [锁定编辑本类名], "
           "[锁定编辑子项目], [备注], [约束信息],  [AddDateTime], [AddOperator], [LastModDateTime], "
           "[LastModOperator]) Values(1," +
           group + ", " + std::to_string(number) + ", " + Text(c.caption) + ", " +
           Text(std::string(kDefaultDictionaryGroup) + "." + c.caption) + ", " + Boolean(c.lockCaption) + ", " +
           Boolean(c.lockItem) + ", " + q_ + q_ + "," + q_ + q_ + "," + audit_ + ")");
      v_.StepProgress(dialog, 1, 1);
      // The class itself starts the path, so an entry below it that leads back to the class is
      // caught as a cycle.
      std::set<std::int64_t> path{c.id};
      AddItems(c.id, "", "", c.caption, number, path);
      v_.StepProgress(dialog, 1, 1);
    }

    // A reference 颜色 becomes 通用类型组.颜色.名称. Values that mention 部门 are left to the next statement,
    // which gives them another suffix, and null or empty references stay as they are.
    Exec("Update [数据表项目] Set [相关字典] = " + q_ + kDefaultDictionaryGroup + "." + q_ + " + [相关字典] + " +
         q_ + ".名称" + q_ + " Where [相关字典] Not Like " + q_ + "%部门%" + q_ +
         " And [相关字典] IS NOT NULL And [相关字典] <> " + q_ + q_);
    v_.StepProgress(dialog, 1, 1);
    // Neither the prefix nor the suffix added above contains 部门, so no row is rewritten by both
    // statements. Null needs no condition here because Like does not match it.
    Exec("Update [数据表项目] Set [相关字典] = " + q_ + kDefaultDictionaryGroup + "." + q_ + " + [相关字典] + " +
         q_ + ".分级名称" + q_ + " Where [相关字典] Like " + q_ + "%部门%" + q_);
    v_.StepProgress(dialog, 1, 1);
  }

  // The children of `parent`, depth first: each item right before its own children.
  void AddItems(std::int64_t parent, const std::string& parentLevelName, const std::string& parentCode,
                const std::string& className, int classNumber, std::set<std::int64_t>& path) {
    std::vector<OldEntry> children = ReadEntries(
        Connection(), "Select * from [数据字典] Where [PID] = " + std::to_string(parent) + " Order by [ID]", false);
    int sibling = 0;
    for (const OldEntry& e : children) {
      // A parent link that leads back up the path would recurse for ever.
      if (path.count(e.id)) continue;
      // Counting after the cycle test means that a skipped entry leaves no gap in the sibling
      // numbers.
      ++sibling;
      std::string m = std::to_string(sibling);
      // An empty parent code marks the first item level. The third item of class 2 gets 1.2.3, and
      // its own first child gets 1.2.3.1.
      std::string code = parentCode.empty() ? "1." + std::to_string(classNumber) + "." + m : parentCode + "." + m;
      // The class name is not part of the chain: 北京 below the first-level item 华北 gives 华北.北京.
      std::string levelName = parentLevelName.empty() ? e.caption : parentLevelName + "." + e.caption;
      Exec("Insert Into [VT_DATADICT_ITEM]([组序], [组名], [类序], [类名], [上级代码], [序号], [代码], [名称], "
           "[综合名称], [分级名称], [备注], [约束信息], [ImageIndexField],  [AddDateTime], [AddOperator], "
           "[LastModDateTime], [LastModOperator]) Values(1," +
           Text(kDefaultDictionaryGroup) + ", " + std::to_string(classNumber) + ", " + Text(className) + ", " +
           Text(parentCode) + ", " + m + ", " + Text(code) + ", " + Text(e.caption) + ", " +
           Text(code + " " + e.caption) + ", " + Text(levelName) + ", " + q_ + q_ + "," + q_ + q_ + "," + "0, " +
           audit_ + ")");
      // The set holds just the ancestors of the row being expanded. The ID goes in before the
      // descent and comes out after it, so siblings do not see each other.
      path.insert(e.id);
      AddItems(e.id, levelName, code, className, classNumber, path);
      path.erase(e.id);
    }
  }

  db::Connection& Connection() { return *v_.Sys_AdoConnection(); }
  // A value from the data as a literal of the dialect, the quote doubled inside.
  std::string Text(const std::string& value) const { return TVeltrane::QuotedLiteral(value, q_); }
  std::string Boolean(bool on) const { return on ? v_.SysTrueLiteral() : v_.SysFalseLiteral(); }
  // A failing statement raises with itself and the engine's message.
  void Exec(const std::string& sql) {
    // ExecSql hands its failure back as text. Without this conversion to an exception, Run would
    // go on and commit a partial result.
    std::string error;
    v_.ExecSql(sql, true, error);
    if (!error.empty()) throw std::runtime_error("语句: " + sql + "\n原因: " + error);
  }

  TVeltrane& v_;
  std::string q_;
  std::string audit_;
};

}  // namespace

// Only reads, so it can also be called ahead of a run. Run calls it again before its transaction
// starts.
void CheckDictionarySources(framework::TVeltrane& component) {
  if (!component.Sys_AdoConnection()) throw std::runtime_error("没有数据库连接");
  for (const char* table : {"数据字典", "数据表项目"})
    if (!TVeltrane::TableExists(component.Sys_AdoConnection(), table))
      throw std::runtime_error(MissingTableMessage(table));
}

void RestructureDataDictionary(framework::TVeltrane& component) { Restructuring(component).Run(); }

}  // namespace vt::schema
