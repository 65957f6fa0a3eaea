#pragma once
// The `veltrane schema …` commands. `args` are the words after "schema".

#include <ostream>
#include <string>
#include <vector>

namespace vt::schema {

// create-table, add-typed-column, fill-default, column-exists, add-column, fill-nulls,
// install-procedures, upgrade-due, upgrade, restructure-dictionary. Prints true/false, the result code or
// the outcome; progress goes to `err`. 0 when the operation returned,
// 1 with the message on `err` when it raised or the words were wrong.
int RunSchemaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::schema
