/*
 * Limits each reminder channel to one run a day by comparing date texts. The tick only reads the
 * workstation marks and starts a run; MarkReminderDay, called from within a run, sets them, so a
 * run that never calls it would start again on every tick.
 */
#include "messaging/ReminderTimer.h"

#include "framework/Veltrane.h"
#include "platform/ShortDate.h"

namespace vt::messaging {

using framework::TVeltrane;

std::string ReminderToday(const TVeltrane& component) {
  return platform::FormatDate(component.Clock().Now(), "yyyy-MM-dd");
}

bool MarkReminderDay(TVeltrane& component, ReminderChannel channel) {
  const bool email = channel == ReminderChannel::Email;
  const std::string today = ReminderToday(component);
  std::string& workstationMark = email ? component.LastEmailDate : component.LastNoteDate;
  // Equality is tested, not order: if the clock goes back from 2026-03-02 to 2026-03-01, the mark
  // differs and the channel counts as not yet run.
  if (workstationMark == today) return false;
  workstationMark = today;
  component.IniWriteString("WARING", email ? "LastEmailDate" : "LastNoteDate", today);

  // The table mark as this workstation last loaded it keeps a second workstation from sending again.
  std::string& databaseMark = email ? component.Mail_LastSendDate : component.Sms_LastSendDate;
  // The workstation mark is already saved here, so later ticks today skip the channel without
  // reaching this check.
  if (databaseMark == today) return false;
  databaseMark = today;
  const std::string q = component.SysStringQuote();
  std::string sql = std::string("Update ") + (email ? "[邮件参数]" : "[短信参数]") +
                    " Set [系统提醒_最后发件日期] = " + TVeltrane::QuotedLiteral(today, q);
  if (component.MultiUnitMode)
    sql += " Where [所属单位] = " + TVeltrane::QuotedLiteral(component.CurrentUnit, q);
  std::string error;
  component.ExecSql(sql, false, error);
  return true;
}

namespace {

void RunDiscardingErrors(TVeltrane& component, const std::function<void(TVeltrane&)>& run) {
  if (!run) return;
  try {
    run(component);
  } catch (...) {
    // A failed run already marked the day as done; the tick carries on with the other channel.
  }
}

}  // namespace

void OnReminderTimer(TVeltrane& component, const ReminderRuns& runs) {
  const std::string today = ReminderToday(component);
  if (component.AutoEmailOnRealTime && component.LastEmailDate != today)
    RunDiscardingErrors(component, runs.email);
  if (component.AutoSmsOnRealTime && component.LastNoteDate != today)
    RunDiscardingErrors(component, runs.sms);
}

void InstallReminderTimer(TVeltrane& component, ReminderRuns runs) {
  // The handler owns the runs but only refers to the component, which must outlive it.
  component.SetReminderHandler([&component, runs = std::move(runs)] { OnReminderTimer(component, runs); });
}

}  // namespace vt::messaging
