#pragma once
// The `veltrane mail send` and `veltrane mail mime-type` commands. `args` are the words after the command.

#include <ostream>
#include <string>
#include <vector>

namespace vt::messaging {

// mail send --to ADDRS --subject TEXT (--body TEXT | --body-file FILE) [--mode MODE] [--attach FILE]...
//           [--inline FILE]... [--record-date] [--ca-file FILE] + the shared service options.
// Loads the mail parameters, sends, prints the result code; the exit status is the code (1 also when
// the parameters could not be loaded or the words are wrong).
int RunMailSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// mail mime-type EXT: prints the media type of the extension (an empty line when the table has none).
int RunMailMimeTypeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::messaging
