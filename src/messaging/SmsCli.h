#pragma once
// The `veltrane sms send` command. `args` are the words after the command name.

#include <ostream>
#include <string>
#include <vector>

namespace vt::messaging {

// sms send --numbers TEXT --text TEXT [--flag N] [--extra1 T] [--extra2 T] [--gateway-library FILE] plus the
// service options (--connection …). Loads the SMS parameters from the connection's "短信参数", sends, and
// prints true/false, then "1<TAB>line" per first result and "2<TAB>line" per second result.
int RunSmsSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::messaging
