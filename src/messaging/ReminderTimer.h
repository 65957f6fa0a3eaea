#pragma once
// The reminder runs' once-a-day marks and the real-time reminder timer's tick.

#include <functional>
#include <string>

namespace vt::framework {
class TVeltrane;
}

namespace vt::messaging {

enum class ReminderChannel { Email, Sms };

// Today as the runs compare it: yyyy-MM-dd on the component's clock.
std::string ReminderToday(const framework::TVeltrane& component);

// The guard every run passes before its first rule. False when this workstation already ran the channel
// today (LastEmailDate / LastNoteDate), or when the parameter table's mark (Mail_LastSendDate /
// Sms_LastSendDate, as loaded with the settings) says another one did; otherwise true. Both marks are set
// on the way — the INI key of [WARING], then the parameter table's "系统提醒_最后发件日期" (the current
// unit's row in multi-unit mode) — so a run that fails later is not retried the same day. The INI error
// and database errors propagate.
bool MarkReminderDay(framework::TVeltrane& component, ReminderChannel channel);

// What a tick starts, one run per channel.
struct ReminderRuns {
  std::function<void(framework::TVeltrane&)> email, sms;
};

// The tick: the e-mail run when AutoEmailOnRealTime and LastEmailDate is not today, then, independently,
// the SMS run when AutoSmsOnRealTime and LastNoteDate is not today. Whatever either run raises is
// discarded, so a failing e-mail run never stops the SMS run.
void OnReminderTimer(framework::TVeltrane& component, const ReminderRuns& runs);

// Makes OnReminderTimer with these runs the component's reminder-timer handler. The timer stays as it
// is: a host that wants real-time reminders enables it and sets its interval.
void InstallReminderTimer(framework::TVeltrane& component, ReminderRuns runs);

}  // namespace vt::messaging
