#pragma once
// The veltrane command line: global options, then one command with its own options.

#include <iosfwd>
#include <string>
#include <vector>

namespace vt::cli {

using Args = std::vector<std::string>;
// A command gets its arguments (without its name) and returns the process exit code.
using CommandFn = int (*)(const Args& args, std::ostream& out, std::ostream& err);

struct Command {
  const char* name;     // "sql", "server create" …
  const char* summary;  // one line for the command list
  CommandFn run;
};

// Runs the whole command line (argv without the program name).
int Main(const Args& argv, std::ostream& out, std::ostream& err);

// Helpers for commands.
bool WantsHelp(const Args& args);
// The value of the option at args[i] (what names the value for the message); advances i. False with a
// message naming the option and the value when the value is missing.
bool OptionValue(const Args& args, std::size_t& i, const char* command, const char* what, std::string& value,
                 std::ostream& err);

}  // namespace vt::cli
