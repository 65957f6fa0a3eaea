#pragma once
// The `veltrane settings load` and `veltrane settings window-profile` commands. `args` are the words after
// the command name; the shared service options (--connection, --dialect, --ini, --operator, --unit) apply.

#include <ostream>
#include <string>
#include <vector>

namespace vt::settings {

// settings load [--screen WxH] [--input-method NAME]…: runs vt_Sys_GetDefineParam and prints one
// Name=value line per loaded state; passwords print as *** when not empty.
int RunSettingsLoadCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// settings window-profile [--screen WxH] [--capture maximized|WxH+L+T [--border STYLE]]: loads the window
// profile (storing the first one when there is none), stores a captured window state when asked, and
// prints the profile and the window it gives on the screen.
int RunWindowProfileCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vt::settings
