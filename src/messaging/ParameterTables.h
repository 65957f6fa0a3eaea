#pragma once
// The outgoing-mail table "邮件参数" and the SMS gateway table "短信参数", copied into the component's
// Mail_ and Sms_ state. Other programs of the suite create and edit both tables; these loaders only read
// them, insert the default row a unit lacks, and add the SMS last-send column older databases lack.
//
// In multi-unit mode (MultiUnitMode) every read and every default row is the one whose "所属单位" is
// CurrentUnit; otherwise the first row is used.
//
// The default rows carry no built-in address, host or credential: their values come from the component's
// INI file when the host configured them there ([EMAIL] DefaultSenderAddress, DefaultPassword,
// DefaultSmtpHost; [SMS] DefaultGatewayAddresses, DefaultUserName, DefaultPassword, DefaultProxyHost),
// and are empty otherwise.

#include <string>

namespace vt::framework {
class TVeltrane;
}

namespace vt::messaging {

// Reads the unit's "邮件参数" row (inserting the default row when there is none), then the [EMAIL]
// settings CharSet (empty → "gb2312", written back), SendMode (0 or 1, anything else 1) and SendTimes
// (at least 1000). Database errors and the INI error propagate; the values read before stay.
void LoadSmtpParameters(framework::TVeltrane& component);

// Adds "系统提醒_最后发件日期" to "短信参数" when missing, then reads the unit's row (inserting the
// default row when there is none). Database errors propagate; the values read before stay.
void LoadSmsParameters(framework::TVeltrane& component);

// The proxy mode a row without one has.
inline constexpr const char* kNoProxy = "不使用代理";

}  // namespace vt::messaging
