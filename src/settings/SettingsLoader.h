#pragma once
// Loading every setting a host program of the suite runs with: the component's INI file (defaults written
// back where keys are missing or out of range), the window profile, the system table "系统参数" and the
// mail and SMS parameter tables. The host sets Sys_AdoConnection, Sys_DatabaseClass and Ini_IniFilePath
// first.

#include <functional>
#include <string>

namespace vt::framework {
class TVeltrane;
}

namespace vt::settings {

// Told what a trapped step could not do (a Chinese message); the load goes on.
using SkippedStepHandler = std::function<void(const std::string& message)>;

// Points the component's schema helper at its connection and dialect, then runs GetDefineIniValues.
void vt_Sys_GetDefineParam(framework::TVeltrane& component, const SkippedStepHandler& onSkipped = {});

// Fills the component's state. Without an INI file it raises the component's INI error at the first key,
// keeping what was loaded before. Once the INI part is through it always reaches its end: installing the
// backup procedures, reading "系统参数" and loading the mail and SMS parameters are each trapped.
// Without a connection only the INI part loads.
void GetDefineIniValues(framework::TVeltrane& component, const SkippedStepHandler& onSkipped = {});

}  // namespace vt::settings
