#pragma once
// The `veltrane remind` commands: one e-mail or SMS reminder run, a rule's statement, and the reminder
// timer kept running for a service manager. `args` are the words after "remind".

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vt::framework {
class TVeltrane;
}
namespace vt::platform {
class ManualTimer;
}

namespace vt::messaging {

// Loads every setting a host runs with into the component (the settings loader lives a layer above).
using HostSettingsLoader = std::function<void(framework::TVeltrane&)>;

// remind email|sms|query|watch with the service options (--connection, --ini, …).
int RunRemindCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const HostSettingsLoader& loadSettings);

// Fires the timer every interval until SIGTERM or SIGINT arrives; a run in progress finishes first. The
// two signals are blocked in the calling thread from then on. Returns 0.
int WatchReminderTimer(platform::ManualTimer& timer, std::ostream& err);

}  // namespace vt::messaging
