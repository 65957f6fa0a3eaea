#pragma once
// Sending text messages through the SMS gateway client library (messaging/msdp.h), loaded at run time.

#include <string>
#include <vector>

#include "messaging/msdp.h"

namespace vt::framework {
class TVeltrane;
}

namespace vt::messaging {

// The gateway client library, open while the object lives. Raises std::runtime_error naming the file
// when it cannot be loaded or lacks one of SkInit, SkMultiSend, SkLogout.
class SmsGatewayLibrary {
 public:
  explicit SmsGatewayLibrary(const std::string& path);
  ~SmsGatewayLibrary();
  SmsGatewayLibrary(const SmsGatewayLibrary&) = delete;
  SmsGatewayLibrary& operator=(const SmsGatewayLibrary&) = delete;

  SkInitFn SkInit = nullptr;
  SkMultiSendFn SkMultiSend = nullptr;
  SkLogoutFn SkLogout = nullptr;

 private:
  void* handle_ = nullptr;
};

// Sms_GatewayLibrary, or libmsdp.so in the folder of the running executable when that is empty.
std::string SmsGatewayLibraryPath(const framework::TVeltrane& component);

// The library's proxy mode for an Sms_ProxyMode text: "不使用代理" 0, "HTTP代理" 1, "SOCK4代理" 2,
// "SOCK5代理" 3; -1 for any other text, which the library refuses.
int SmsProxyIndex(const std::string& proxyMode);

// What a result code of SkInit or SkMultiSend means, in Chinese.
std::string SmsGatewayCodeText(int code);

// How a send went: the library's code (SkInit's when the session did not open, else SkMultiSend's),
// whether the session opened (and so the result lists were filled), and the reason when it failed.
struct SmsSendReport {
  int code = MSDP_OK;
  bool sessionOpened = false;
  std::string reason;
};

// Opens a gateway session with the component's Sms_* parameters, sends content to numbers
// (SkMultiSend with sendFlag and the two extra texts), closes the session, and gives the library's two
// result texts split into lines. Texts cross to the library in GB18030 both ways, so every character
// arrives as written. Each result buffer has room for every number's longest line. True only when the
// library sent to every number and reported success; false when SkInit refused (the two lists then left as
// they were) or SkMultiSend returned any other code (refused numbers, a text it cannot send, results that
// did not fit), with the reason in `report`. Raises before any gateway call when Sms_ProxyPort is not a
// decimal integer, when a text is not valid UTF-8, or when the library cannot be loaded.
bool SendSms(framework::TVeltrane& component, const std::string& numbers, const std::string& content, int sendFlag,
             const std::string& extraText1, const std::string& extraText2, std::vector<std::string>& firstResults,
             std::vector<std::string>& secondResults, SmsSendReport* report = nullptr);

}  // namespace vt::messaging
