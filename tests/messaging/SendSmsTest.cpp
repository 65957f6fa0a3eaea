// SendSms's side of the gateway library: what it hands over, in which order, and how it reads the results.
// A recording library stands in for the gateway here; SmppGatewayTest runs the real one.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "RecorderGateway.h"
#include "db/Variant.h"
#include "framework/Veltrane.h"
#include "messaging/Sms.h"
#include "text/Encoding.h"

namespace vt::messaging {
namespace {

using Lines = std::vector<std::string>;

const std::string kRecorder = VT_TEST_LIB_DIR "/libmsdp_recorder.so";

// The recorder keeps its state inside the shared library, and loading one path twice in a process
// gives the same loaded library. The pointer fetched in SetUp therefore sees what SendSms's own
// load writes. A test sets vt_ and the answers in rec_, calls Send, then reads the recorded calls
// and arguments back from rec_.
class SendSmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held open for the whole test, so the recorder's state outlives SendSms's own load and unload.
    handle_ = ::dlopen(kRecorder.c_str(), RTLD_NOW);
    // A fatal assertion leaves SetUp at once, so the lookup below does not run on a null handle.
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    rec_ = reinterpret_cast<RecorderState* (*)()>(::dlsym(handle_, "RecorderGet"))();
    *rec_ = RecorderState{};
    vt_.Sms_GatewayLibrary = kRecorder;
    vt_.Sms_GatewayAddresses = "10.0.0.1:9900;10.0.0.2:9900";
    vt_.Sms_UserName = "用户";
    vt_.Sms_Password = "密码";
    vt_.Sms_ProxyMode = "不使用代理";
    vt_.Sms_ProxyHost = "192.168.1.1";
    vt_.Sms_ProxyPort = "1080";
  }
  // GoogleTest runs TearDown even when SetUp failed, so the handle may still be null here.
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
  }
  // Fixes the text, flag 101 and two empty extra texts, so that a test varies just vt_, the
  // numbers and the recorder's answers.
  bool Send(const std::string& numbers, Lines& first, Lines& second, SmsSendReport* report = nullptr) {
    return SendSms(vt_, numbers, "测试短信", 101, "", "", first, second, report);
  }

  void* handle_ = nullptr;
  RecorderState* rec_ = nullptr;
  framework::TVeltrane vt_;
};

// A text outside the four known ones is no error at this level: "SOCKS5" and the empty text are
// handed over as -1, and the send still succeeds because the recorder accepts it.
TEST_F(SendSmsTest, EachProxyModeTextGivesItsIndex) {
  const struct {
    const char* mode;
    int index;
  } cases[] = {{"不使用代理", 0}, {"HTTP代理", 1}, {"SOCK4代理", 2}, {"SOCK5代理", 3}, {"SOCKS5", -1}, {"", -1}};
  for (const auto& c : cases) {
    vt_.Sms_ProxyMode = c.mode;
    Lines first, second;
    ASSERT_TRUE(Send("13800000001", first, second)) << c.mode;
    EXPECT_EQ(rec_->proxyMode, c.index) << c.mode;
    EXPECT_EQ(rec_->proxyHost, "192.168.1.1");  // passed whatever the mode
  }
}

// The full-width comma between the numbers is three bytes in UTF-8 but two in GBK, so the
// converted numbers take 11 + 2 + 11 = 24 bytes. The buffer sizes checked at the end count those
// converted bytes, not the UTF-8 ones.
TEST_F(SendSmsTest, HandsEveryParameterOverInGb18030AndSizesTheBuffersFromTheNumbers) {
  vt_.Sms_ProxyMode = "SOCK5代理";
  vt_.Sms_ProxyUser = "代理人";
  vt_.Sms_ProxyPassword = "p;w";
  Lines first, second;
  const std::string numbers = "13800000001，13800000002";
  ASSERT_TRUE(SendSms(vt_, numbers, "明天开会€😀", 101, "附加一", "x2", first, second));
  EXPECT_EQ(rec_->calls, (Lines{"SkInit", "SkMultiSend", "SkLogout"}));
  EXPECT_EQ(rec_->addresses, "10.0.0.1:9900;10.0.0.2:9900");
  EXPECT_EQ(rec_->userName, text::Utf8ToGbk("用户"));
  EXPECT_EQ(rec_->password, text::Utf8ToGbk("密码"));
  EXPECT_EQ(rec_->proxyMode, 3);
  EXPECT_EQ(rec_->proxyPort, 1080);
  EXPECT_EQ(rec_->proxyUser, text::Utf8ToGbk("代理人"));
  EXPECT_EQ(rec_->proxyPassword, "p;w");
  EXPECT_EQ(rec_->sendFlag, 101);
  EXPECT_EQ(rec_->extra1, text::Utf8ToGbk("附加一"));
  EXPECT_EQ(rec_->extra2, "x2");
  EXPECT_EQ(rec_->numbers, text::Utf8ToGbk(numbers));
  // GB18030, as the library reads it: its own codes for the euro sign and for characters beyond GBK.
  EXPECT_EQ(rec_->text, text::Utf8ToGbk("明天开会") + "\xA2\xE3\x94\x39\xFC\x36");
  // 24 bytes of numbers, so at most 12 numbers: each with room for ":", a 64-character message id and
  // the line separator.
  EXPECT_EQ(rec_->capacity1, 24 + 12 * 67);
  // One entry is 1 + 64 + 2 = 67 bytes besides the number itself, which the leading 24 covers.
  // Both buffers get 24 + 804 = 828 bytes, since all numbers might end up in the same list.
  EXPECT_EQ(rec_->capacity2, 24 + 12 * 67);
}

// No bytes of numbers means no entries, so both capacities are 0. The old entries must disappear:
// a send that got its session replaces the lists' content instead of adding to it.
TEST_F(SendSmsTest, EmptyNumbersGiveEmptyBuffers) {
  Lines first{"old"}, second{"old"};
  ASSERT_TRUE(Send("", first, second));
  EXPECT_EQ(rec_->capacity1, 0);
  EXPECT_EQ(rec_->capacity2, 0);
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
}

// The port is converted before SkInit, so a bad one leaves no session to close. Blanks around the
// digits are accepted, blanks between them are not, and 99999999999 fails because it exceeds a
// 32-bit integer.
TEST_F(SendSmsTest, PortThatIsNotAnIntegerRaisesBeforeAnyGatewayCall) {
  for (const char* port : {"", "abc", "10 80", "99999999999"}) {
    vt_.Sms_ProxyPort = port;
    Lines first, second;
    EXPECT_THROW(Send("13800000001", first, second), db::ConversionError) << port;
    EXPECT_TRUE(rec_->calls.empty()) << port;
  }
  vt_.Sms_ProxyPort = " 8080 ";
  Lines first, second;
  EXPECT_TRUE(Send("13800000001", first, second));
  EXPECT_EQ(rec_->proxyPort, 8080);
}

// Without a session neither SkMultiSend nor SkLogout may follow, and the caller's lists keep their
// old entries. This differs from a send that fails after the session opened, where the lists are
// filled.
TEST_F(SendSmsTest, RefusedSessionReturnsFalseAndLeavesTheListsAlone) {
  rec_->initResult = MSDP_E_BIND_REFUSED;
  Lines first{"kept"}, second{"kept too"};
  SmsSendReport report;
  EXPECT_FALSE(Send("13800000001", first, second, &report));
  EXPECT_EQ(report.code, MSDP_E_BIND_REFUSED);
  EXPECT_FALSE(report.sessionOpened);
  EXPECT_EQ(report.reason, "连不上短信网关: 短信网关拒绝登录(用户名或密码不对)");
  EXPECT_EQ(rec_->calls, Lines{"SkInit"});
  EXPECT_EQ(first, Lines{"kept"});
  EXPECT_EQ(second, Lines{"kept too"});
}

// The separator is LF then CR, the reverse of the usual pair. A trailing separator yields an empty
// last entry, while an empty text yields no entry at all. With 4 reported, "a", LF, CR and "b" are
// read. The reported 1000 exceeds the capacity of 23 + 12 × 67 = 827, yet just the 14 written
// characters come back.
TEST_F(SendSmsTest, ResultTextsSplitAtLfCrAndReadOnlyWhatTheLibraryReported) {
  const struct {
    std::string write;
    int report;
    Lines expected;
  } cases[] = {
      {"a\n\rb", -1, {"a", "b"}},
      {"a\n\r", -1, {"a", ""}},
      {text::Utf8ToGbk("号码:成功"), -1, {"号码:成功"}},
      {"a\n\rbcdef", 4, {"a", "b"}},                // only the reported bytes
      {"13800000001:m1", 1000, {"13800000001:m1"}},  // never past the buffer, whatever is reported
      {"", -1, {}},
  };
  for (const auto& c : cases) {
    rec_->write1 = c.write;
    rec_->report1 = c.report;
    rec_->write2 = c.write;
    Lines first, second;
    ASSERT_TRUE(Send("13800000001,13800000002", first, second));
    EXPECT_EQ(first, c.expected) << c.write;
  }
  // The buffer for one number of 11 bytes holds the first 11 + 6 × 67 bytes of a longer write.
  rec_->write1 = std::string(500, 'x');
  rec_->report1 = -1;
  Lines first, second;
  ASSERT_TRUE(Send("13800000001", first, second));
  // The factor is 6 because 11 bytes could hold six one-digit numbers with five separators between
  // them. That makes 11 + 402 = 413 of the 500 characters.
  EXPECT_EQ(first, Lines{std::string(11 + 6 * 67, 'x')});
}

// The reason is a fixed opening plus a text for the code; a code without its own text, such as 42,
// is quoted as a number. sessionOpened tells these failures from a refused login.
TEST_F(SendSmsTest, AnyCodeButSuccessFromTheSendIsFalseWithItsReason) {
  rec_->write1 = "13800000001:m1";
  rec_->write2 = "13800000002:0x00000045";
  const struct {
    int code;
    std::string reason;
  } cases[] = {
      {MSDP_E_REFUSED, "短信没有全部发出: 有号码没有发出(被短信网关拒绝、不是手机号码或网关没有应答),见第二个结果"},
      {MSDP_E_TEXT, "短信没有全部发出: 短信内容或附加文字无效(附加文字 1 最多 20 个字节、附加文字 2 最多 5 个字节),没有发送"},
      {MSDP_E_RESULTS_CUT, "短信没有全部发出: 结果缓冲区放不下所有结果,有号码的结果丢失"},
      {42, "短信没有全部发出: 短信网关客户端库返回代码 42"},
  };
  for (const auto& c : cases) {
    rec_->sendResult = c.code;
    // The recorder appends to its call list, so without this the second case would also see the
    // first one's calls.
    rec_->calls.clear();
    Lines first, second;
    SmsSendReport report;
    EXPECT_FALSE(Send("13800000001,13800000002", first, second, &report)) << c.code;
    EXPECT_EQ(report.code, c.code);
    EXPECT_TRUE(report.sessionOpened);
    EXPECT_EQ(report.reason, c.reason);
    // The session is closed and what the library wrote is still read.
    EXPECT_EQ(rec_->calls, (Lines{"SkInit", "SkMultiSend", "SkLogout"}));
    EXPECT_EQ(first, Lines{"13800000001:m1"});
    EXPECT_EQ(second, Lines{"13800000002:0x00000045"});
  }
}

// The byte FF cannot occur in UTF-8. The conversion fails before SkInit, so no session is opened
// for a message that cannot be sent.
TEST_F(SendSmsTest, TextsThatAreNotUtf8RaiseBeforeAnyGatewayCall) {
  Lines first, second;
  EXPECT_THROW(SendSms(vt_, "13800000001", "笑\xFF", 101, "", "", first, second), std::runtime_error);
  EXPECT_TRUE(rec_->calls.empty());
}

TEST(SmsGatewayLibraryTest, MissingLibraryOrFunctionIsAClearError) {
  framework::TVeltrane vt;
  // An integer port and a known mode are set so that the library itself is what ends the call, not
  // a conversion error.
  vt.Sms_ProxyPort = "1080";
  vt.Sms_ProxyMode = "不使用代理";
  Lines first, second;
  const struct {
    std::string path, message;
  } cases[] = {
      {VT_TEST_LIB_DIR "/no-such-libmsdp.so", "无法加载短信网关客户端库 " VT_TEST_LIB_DIR "/no-such-libmsdp.so"},
      {VT_TEST_LIB_DIR "/libmsdp_without_init.so",
       "短信网关客户端库 " VT_TEST_LIB_DIR "/libmsdp_without_init.so 中没有函数 SkInit"},
  };
  for (const auto& c : cases) {
    vt.Sms_GatewayLibrary = c.path;
    try {
      SendSms(vt, "13800000001", "x", 101, "", "", first, second);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// An empty parameter selects the default path; a path that is set comes back unchanged.
TEST(SmsGatewayLibraryTest, DefaultIsLibmsdpBesideTheExecutable) {
  framework::TVeltrane vt;
  const std::string path = SmsGatewayLibraryPath(vt);
  EXPECT_EQ(path, std::string(VT_BIN_DIR) + "/libmsdp.so");
  vt.Sms_GatewayLibrary = "/opt/gw/libother.so";
  EXPECT_EQ(SmsGatewayLibraryPath(vt), "/opt/gw/libother.so");
}

}  // namespace
}  // namespace vt::messaging
