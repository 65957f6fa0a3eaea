#pragma once
// The tool's commands of the veltrane command line: convert, format and test-connection. They run the
// window's own handlers on a view held in memory.

#include <iosfwd>
#include <string>
#include <vector>

namespace vt::tool {

using CommandArgs = std::vector<std::string>;

// Each takes the arguments after the command's name and returns the exit code. in supplies the lines that
// --password-stdin and --access-password-stdin read (in that order) and the answer to the format question.
int ConvertCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int FormatCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err,
                  bool interactive);
int TestConnectionCommand(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

// Reads one password line from in (the line end dropped) for option; an empty or missing line is refused
// with a message on err, never taken as an empty password.
bool ReadPasswordLine(std::istream& in, const std::string& option, std::string& password, std::ostream& err);

}  // namespace vt::tool
