#pragma once
// The data dictionary restructuring: the old one-table tree 数据字典 (ID, PID, ShowLevel 0 at the top,
// CAPTION, IsLockCaption, IsLockItem) becomes the three-level dictionary. One group "通用类型组" (序号 1)
// holds every old top-level entry as a class (序号 from 1 in ID order); the entries below become items
// whose 代码 is the dotted path of sibling numbers (1.3.2 for the second item under class 3; deeper
// items extend their parent's code), whose 分级名称 is the chain of captions from the first item level
// down and whose 综合名称 is 代码 + " " + 名称. The data items' 相关字典 references are rewritten to
// 通用类型组.X.名称 (通用类型组.X.分级名称 when they mention 部门).

namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

inline constexpr const char* kDefaultDictionaryGroup = "通用类型组";
inline constexpr const char* kRestructureProgressText = "正在进行【数据字典】结构升级处理,请稍候......";

// Raises, naming the table, when 数据字典 (read by the restructuring) or 数据表项目 (whose references it
// rewrites) is missing.
void CheckDictionarySources(framework::TVeltrane& component);

// Empties VT_DATADICT_GROUP, VT_DATADICT_CLASS and VT_DATADICT_ITEM and fills them from 数据字典 on the
// component's connection, showing the component's progress dialog (one bar, 2 × classes + 4 steps, no
// abort). All of it is one transaction: a missing table raises before anything is changed, and the first
// statement that fails rolls everything back and raises with the statement and the engine's message. A
// child that is already on the path from its class down (a cycle in the parent links) is skipped. Rows
// get the component's clock time and operator name in their audit columns.
void RestructureDataDictionary(framework::TVeltrane& component);

}  // namespace vt::schema
