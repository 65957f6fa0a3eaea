#pragma once
// The daily reminder runs over the rules of "数据表提醒": each due rule's rows mailed as one HTML report,
// or texted row by row. Each run passes its channel's once-a-day marks first (ReminderTimer.h), so a run
// that fails halfway is not repeated the same day.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "messaging/ReminderTimer.h"

namespace vt::framework {
class TVeltrane;
}

namespace vt::messaging {

// Told about each rule evaluated: its name, the rows its statement selected, and what became of it.
using ReminderRuleReport =
    std::function<void(const std::string& ruleName, std::size_t rows, const std::string& result)>;

// Rules with "自动发送提醒邮件" on and a non-empty "邮箱地址": one HTML e-mail per rule that selects rows
// (SendMail, the send date recorded). A rule whose statement fails or selects nothing is skipped, as is a
// failed send. A missing table or column, a definition that cannot be loaded and a rule number that
// cannot be read end the run with the error.
void RunEmailReminders(framework::TVeltrane& component, const ReminderRuleReport& report = {});

// Rules with "自动发送提醒短信" on and a non-empty "手机号码": one SendSms (flag 101) per selected row with
// the rule's "短信内容" filled from the row. The result is "已发送 SENT/ROWS", counting the texts sent to every
// number, then the first failure's reason when one was not. A rule with an empty text sends nothing; an
// error of SendSms ends the run.
void RunSmsReminders(framework::TVeltrane& component, const ReminderRuleReport& report = {});

// The statement of the rule whose trimmed "提醒名称" is `name`, built as the runs build it (empty for a
// type that selects nothing); nullopt when there is no such rule. Sends nothing, marks nothing.
std::optional<std::string> ReminderRuleStatement(framework::TVeltrane& component, const std::string& name);

// The two runs as the reminder timer starts them.
ReminderRuns DailyReminderRuns(const ReminderRuleReport& report = {});

}  // namespace vt::messaging
