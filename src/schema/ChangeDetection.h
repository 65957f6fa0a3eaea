#pragma once
// Whether the system structure upgrade is due: the executable's last-write date against the date of the
// last structure change kept in the component's INI file ([STRUCTURE] CHANGEDATE, a date in the system's
// short date format; ISO yyyy-MM-dd is read too).

#include <string>

#include "platform/Clock.h"

namespace vt::framework {
class TVeltrane;
}

namespace vt::schema {

// True unless the recorded change date is later than the executable's last-write date. The entry is read
// once per component life (StructureChangeDate caches it); an empty or unreadable entry becomes
// "2000-01-01", in the cache and in the file. `executable` empty means the running program. Raises the
// INI accessors' error when the component has no INI file.
bool StructureUpgradeDue(framework::TVeltrane& component, const std::string& executable = {});

// Records today's date (short date format) as the last structure change, in the cache and in the file,
// when it differs from the cached one.
void RecordStructureChange(framework::TVeltrane& component);

// Whether the text is a date, optionally with a time of day, in the component's short date format or ISO.
bool IsDateTimeText(const framework::TVeltrane& component, const std::string& text);

// A file's time stamp, kind "CREATE", "LASTREAD" or "LASTWRITE" (any case), in local time at the two-second
// resolution of the packed DOS date and time (years 1980 to 2107; earlier and later times are held at
// those bounds). A file that does not exist, or an unknown kind, reads as `now`.
platform::CivilTime FileTimeOf(const std::string& path, const std::string& kind,
                               const platform::CivilTime& now);

}  // namespace vt::schema
