/*
 * Sends text messages through a gateway library that is loaded for each send and unloaded
 * afterwards. SendSms first converts the texts and the port, so bad input raises before the
 * library is loaded. It then runs the fixed sequence SkInit, SkMultiSend, SkLogout on buffers it
 * sized itself, and turns what the library wrote into UTF-8 lines. The library's own refusals come
 * back as codes in the report, while local problems are raised as exceptions.
 */
#include "messaging/Sms.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "db/Variant.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "text/Encoding.h"

namespace vt::messaging {

namespace {

constexpr std::size_t kLongestMessageId = 64;

// Sms_ProxyPort as a decimal integer; the library is never called with a port that is not one.
int ProxyPortNumber(const std::string& text) {
  const std::string t = text::Trim(text);
  // from_chars does not accept a leading plus sign, so one is skipped here: "+8080" gives 8080.
  const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  int value = 0;
  auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  // The whole text must be used up: "8080x" stops at the x and raises, as do a lone "+", an empty
  // text and a number too large for int. A port number that is merely out of range passes.
  if (t.empty() || begin == t.data() + t.size() || error != std::errc() || end != t.data() + t.size())
    throw db::ConversionError("代理端口“" + text + "”不是有效的整数");
  return value;
}

// Text as the gateway library reads and writes it: GB18030, which holds every character.
std::string ToGateway(const std::string& utf8, const char* what) {
  // The converter's error does not say which text was bad, so it is replaced by one that names the
  // parameter.
  try {
    return text::Utf8ToGb18030(utf8);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(std::string(what) + "不是有效的文字,不能交给短信网关");
  }
}

// The first `length` bytes the library reported, never more than the buffer holds, as UTF-8 lines.
std::vector<std::string> ResultLines(const std::vector<char>& buffer, int length) {
  // A zero or negative length gives no text, and one larger than the buffer is cut to its size, so
  // the library's figure cannot cause a read past the end.
  const std::size_t n = std::min<std::size_t>(buffer.size(), length > 0 ? static_cast<std::size_t>(length) : 0);
  std::string raw(buffer.data(), n);
  // Without a zero byte, find returns npos, the largest size_t, and min keeps the full length.
  raw.resize(std::min(raw.size(), raw.find('\0')));  // the buffers start zeroed: a zero ends the text
  std::string utf8;
  try {
    utf8 = text::GbkToUtf8(raw);
  } catch (const std::runtime_error&) {
    // What the library wrote is its business; keep what is readable.
    for (char c : raw) utf8 += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  }
  return framework::TVeltrane::SplitText(utf8, "\n\r");
}

// Room in each result buffer for every number's longest line: the number (each piece of the list
// between separators is at most the list, and a list of L bytes has at most (L + 1) / 2 pieces), ":",
// the longest message id SMPP carries (64 characters; a status is shorter) and the line separator.
std::size_t ResultRoom(std::size_t numbersBytes) {
  if (numbersBytes == 0) return 0;
  // Two 11-digit numbers and a comma are 23 bytes: at most (23 + 1) / 2 = 12 pieces of 1 + 64 + 2
  // = 67 bytes make 804, plus the 23 gives 827. Dividing before multiplying is exact enough
  // because the piece count is already rounded up.
  return numbersBytes + (numbersBytes + 1) / 2 * (1 + kLongestMessageId + 2);
}

}  // namespace

SmsGatewayLibrary::SmsGatewayLibrary(const std::string& path) {
  // RTLD_NOW resolves the library's symbols at once, so an unresolved function fails here and not
  // in the middle of a send. RTLD_LOCAL keeps its symbols from being used by libraries loaded
  // later.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw std::runtime_error("无法加载短信网关客户端库 " + path + ": " + (why ? why : "未知原因"));
  }
  // A constructor that throws does not get its destructor run, so this helper closes the library
  // itself before raising.
  auto find = [&](const char* name) {
    void* f = ::dlsym(handle_, name);
    if (!f) {
      ::dlclose(handle_);
      throw std::runtime_error("短信网关客户端库 " + path + " 中没有函数 " + name);
    }
    return f;
  };
  // The pointers are valid only while this object lives; the destructor unloads the code behind
  // them.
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
  // Texts must match exactly; -1 is not stopped in SendSms but handed on to SkInit.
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
    case MSDP_E_NOT_CONNECTED: return "发送时与短信网关的会话没有打开";
    case MSDP_E_FLAG: return "发送标志无效(只能是 101 或 102),没有发送";
    case MSDP_E_TEXT: return "短信内容或附加文字无效(附加文字 1 最多 20 个字节、附加文字 2 最多 5 个字节),没有发送";
    case MSDP_E_REFUSED: return "有号码没有发出(被短信网关拒绝、不是手机号码或网关没有应答),见第二个结果";
    case MSDP_E_RESULTS_CUT: return "结果缓冲区放不下所有结果,有号码的结果丢失";
    default: return "短信网关客户端库返回代码 " + std::to_string(code);
  }
}

bool SendSms(framework::TVeltrane& component, const std::string& numbers, const std::string& content, int sendFlag,
             const std::string& extraText1, const std::string& extraText2, std::vector<std::string>& firstResults,
             std::vector<std::string>& secondResults, SmsSendReport* report) {
  const std::string gatewayNumbers = ToGateway(numbers, "手机号码");
  std::vector<char> buffer1(ResultRoom(gatewayNumbers.size())), buffer2(buffer1.size());
  // The lengths go in as the buffer sizes and are read back after the call as the bytes written,
  // so each buffer needs its own variable.
  int length1 = static_cast<int>(buffer1.size()), length2 = static_cast<int>(buffer2.size());
  const int proxyIndex = SmsProxyIndex(component.Sms_ProxyMode);
  // Checked in every proxy mode, so an empty port raises even when no proxy is used.
  const int proxyPort = ProxyPortNumber(component.Sms_ProxyPort);
  const std::string addresses = ToGateway(component.Sms_GatewayAddresses, "短信网关地址"),
                    user = ToGateway(component.Sms_UserName, "短信用户名"),
                    password = ToGateway(component.Sms_Password, "短信密码"),
                    proxyHost = ToGateway(component.Sms_ProxyHost, "代理主机"),
                    proxyUser = ToGateway(component.Sms_ProxyUser, "代理用户名"),
                    proxyPassword = ToGateway(component.Sms_ProxyPassword, "代理密码"),
                    gatewayContent = ToGateway(content, "短信内容"),
                    gatewayExtra1 = ToGateway(extraText1, "附加文字 1"),
                    gatewayExtra2 = ToGateway(extraText2, "附加文字 2");
  // Stays loaded until SendSms returns, which covers all three calls below.
  SmsGatewayLibrary library(SmsGatewayLibraryPath(component));

  SmsSendReport outcome;
  outcome.code = library.SkInit(addresses.c_str(), user.c_str(), password.c_str(), proxyIndex, proxyHost.c_str(),
                                proxyPort, proxyUser.c_str(), proxyPassword.c_str());
  if (outcome.code == MSDP_OK) {
    outcome.sessionOpened = true;
    outcome.code = library.SkMultiSend(sendFlag, gatewayExtra1.c_str(), gatewayExtra2.c_str(),
                                       gatewayNumbers.c_str(), gatewayContent.c_str(), buffer1.data(),
                                       buffer2.data(), &length1, &length2);
    // Log out only after SkInit succeeded. The send's code is already stored, so closing the
    // session cannot replace it.
    library.SkLogout();
    // Filled even when the send code is an error, so the caller can still see which numbers were
    // accepted and which refused.
    firstResults = ResultLines(buffer1, length1);
    secondResults = ResultLines(buffer2, length2);
  }
  if (outcome.code != MSDP_OK)
    outcome.reason = (outcome.sessionOpened ? "短信没有全部发出: " : "连不上短信网关: ") + SmsGatewayCodeText(outcome.code);
  // Written only when the calls were made; an exception raised earlier leaves the caller's report
  // untouched.
  if (report) *report = outcome;
  return outcome.code == MSDP_OK;
}

}  // namespace vt::messaging
