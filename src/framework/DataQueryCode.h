#pragma once
// The query-code object handed to OnPermissionScope. What its option means is the handler's business; the
// component never reads it.

namespace vt::framework {

class TDataQueryCode {
 public:
  bool ForReminderRun = false;  // the reminder runs switch it on
};

}  // namespace vt::framework
