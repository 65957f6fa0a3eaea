#include "messaging/Sms.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "db/Variant.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "text/Encoding.h"

namespace vt::messaging {

namespace {

// Sms_ProxyPort as a decimal integer; the library is never called with a port that is not one.
int ProxyPortNumber(const std::string& text) {
  const std::string t = text::Trim(text);
  const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  int value = 0;
  auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  if (t.empty() || begin == t.data() + t.size() || error != std::errc() || end != t.data() + t.size())
    throw db::ConversionError("代理端口“" + text + "”不是有效的整数");
  return value;
}

std::string ToGbk(const std::string& utf8, const char* what) {
  try {
    return text::Utf8ToGbk(utf8);
  } catch (const std::exception&) {
    throw std::runtime_error(std::string(what) + "含有 GBK 编码无法表示的字符,不能交给短信网关");
  }
}

// The first `length` bytes the library reported, never more than the buffer holds, as UTF-8 lines.
std::vector<std::string> ResultLines(const std::vector<char>& buffer, int length) {
  const std::size_t n = std::min<std::size_t>(buffer.size(), length > 0 ? static_cast<std::size_t>(length) : 0);
  std::string gbk(buffer.data(), n);
  gbk.resize(std::min(gbk.size(), gbk.find('\0')));  // the buffers start zeroed: a zero ends the text
  std::string utf8;
  try {
    utf8 = text::GbkToUtf8(gbk);
  } catch (const std::exception&) {
    // What the library wrote is its business; keep what is readable.
    for (char c : gbk) utf8 += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  }
  return framework::TVeltrane::SplitText(utf8, "\n\r");
}

}  // namespace

SmsGatewayLibrary::SmsGatewayLibrary(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw std::runtime_error("无法加载短信网关客户端库 " + path + ": " + (why ? why : "未知原因"));
  }
  auto find = [&](const char* name) {
    void* f = ::dlsym(handle_, name);
    if (!f) {
      ::dlclose(handle_);
      throw std::runtime_error("短信网关客户端库 " + path + " 中没有函数 " + name);
    }
    return f;
  };
  SkInit = reinterpret_cast<SkInitFn>(find("SkInit"));
  SkMultiSend = reinterpret_cast<SkMultiSendFn>(find("SkMultiSend"));
  SkLogout = reinterpret_cast<SkLogoutFn>(find("SkLogout"));
}

SmsGatewayLibrary::~SmsGatewayLibrary() { ::dlclose(handle_); }

std::string SmsGatewayLibraryPath(const framework::TVeltrane& component) {
  if (!component.Sms_GatewayLibrary.empty()) return component.Sms_GatewayLibrary;
  return (std::filesystem::path(component.App().ExecutablePath()).parent_path() / "libmsdp.so").string();
}

int SmsProxyIndex(const std::string& proxyMode) {
  if (proxyMode == "不使用代理") return MSDP_PROXY_NONE;
  if (proxyMode == "HTTP代理") return MSDP_PROXY_HTTP;
  if (proxyMode == "SOCK4代理") return MSDP_PROXY_SOCKS4;
  if (proxyMode == "SOCK5代理") return MSDP_PROXY_SOCKS5;
  return -1;
}

std::string SmsGatewayCodeText(int code) {
  switch (code) {
    case MSDP_OK: return "成功";
    case MSDP_E_ARGUMENT: return "短信网关地址、代理模式或代理端口无效";
    case MSDP_E_TOO_LONG: return "短信用户名超过 15 个字节或短信密码超过 8 个字节";
    case MSDP_E_CONNECT: return "连不上任何一个短信网关地址";
    case MSDP_E_PROXY: return "代理服务器连不上或拒绝了连接";
    case MSDP_E_PROTOCOL: return "短信网关没有按 SMPP 3.4 及时应答";
    case MSDP_E_BIND_REFUSED: return "短信网关拒绝登录(用户名或密码不对)";
    default: return "短信网关客户端库返回代码 " + std::to_string(code);
  }
}

bool SendSms(framework::TVeltrane& component, const std::string& numbers, const std::string& content, int sendFlag,
             const std::string& extraText1, const std::string& extraText2, std::vector<std::string>& firstResults,
             std::vector<std::string>& secondResults, int* initCode) {
  const std::string gbkNumbers = ToGbk(numbers, "手机号码");
  // Room for twice the number list; the library writes no more than it is told.
  std::vector<char> buffer1(2 * gbkNumbers.size()), buffer2(2 * gbkNumbers.size());
  int length1 = static_cast<int>(buffer1.size()), length2 = static_cast<int>(buffer2.size());
  const int proxyIndex = SmsProxyIndex(component.Sms_ProxyMode);
  const int proxyPort = ProxyPortNumber(component.Sms_ProxyPort);
  const std::string addresses = ToGbk(component.Sms_GatewayAddresses, "短信网关地址"),
                    user = ToGbk(component.Sms_UserName, "短信用户名"),
                    password = ToGbk(component.Sms_Password, "短信密码"),
                    proxyHost = ToGbk(component.Sms_ProxyHost, "代理主机"),
                    proxyUser = ToGbk(component.Sms_ProxyUser, "代理用户名"),
                    proxyPassword = ToGbk(component.Sms_ProxyPassword, "代理密码"),
                    gbkContent = ToGbk(content, "短信内容"), gbkExtra1 = ToGbk(extraText1, "附加文字 1"),
                    gbkExtra2 = ToGbk(extraText2, "附加文字 2");
  SmsGatewayLibrary library(SmsGatewayLibraryPath(component));

  const int code = library.SkInit(addresses.c_str(), user.c_str(), password.c_str(), proxyIndex, proxyHost.c_str(),
                                  proxyPort, proxyUser.c_str(), proxyPassword.c_str());
  if (initCode) *initCode = code;
  if (code != 0) return false;
  library.SkMultiSend(sendFlag, gbkExtra1.c_str(), gbkExtra2.c_str(), gbkNumbers.c_str(), gbkContent.c_str(),
                      buffer1.data(), buffer2.data(), &length1, &length2);
  library.SkLogout();
  firstResults = ResultLines(buffer1, length1);
  secondResults = ResultLines(buffer2, length2);
  return true;
}

}  // namespace vt::messaging
