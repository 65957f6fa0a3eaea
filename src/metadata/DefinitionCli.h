#pragma once
// The `veltrane definition` and `veltrane list-query` commands. `args` are the words after the command.

#include <ostream>
#include <string>
#include <vector>

namespace vt::metadata {

// definition [shared options] [--layout] TABLE: PHYSICAL<TAB>name, TABLE<TAB>text, ITEM<TAB>text per item
// (LAYOUT<TAB>text per item with --layout). Tabs, line breaks and backslashes inside a text are written
// \t, \n, \r, \\. Exit 3 when the definition could not be read and the forced upgrade ran.
int RunDefinitionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// list-query [shared options] [--where T] [--no-id] [--picture-data] [--file-data] [--order T]
// [--exclude NAMES] [--string-null T] [--number-null T] [--date-null T] [--column-groups] TABLE:
// the statement, the select list and the order text, one line each. Exit 3 as for definition.
int RunListQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::metadata
