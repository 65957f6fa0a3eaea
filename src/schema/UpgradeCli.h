#pragma once
// The `veltrane schema upgrade` and `veltrane schema restructure-dictionary` commands. `args` are the words
// after the command name; progress goes to `err`.

#include <ostream>
#include <string>
#include <vector>

namespace vt::schema {

// schema restructure-dictionary: converts 数据字典 into the three-level dictionary; prints "字典结构升级完成".
int RunRestructureDictionaryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::schema
