// SendMail against a real SMTP server on loopback (aiosmtpd): the exchange, TLS and its verification,
// login, refusals, and the message as a standard e-mail parser reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "SmtpTestServer.h"
#include "TestDir.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "framework/Veltrane.h"
#include "messaging/MimeMessage.h"
#include "messaging/SendMail.h"
#include "platform/Clock.h"
#include "platform/Progress.h"
#include "text/Encoding.h"

namespace fs = std::filesystem;
using vt::framework::TVeltrane;
using vt::messaging::MailOutcome;
using vt::messaging::MailRequest;
using vt_test::SmtpServerOptions;
using vt_test::SmtpTestServer;

namespace {

using vt_test::Certs;

// Lets a test compare raw bytes, whatever their charset, and read them in a failure message. The
// loop variable is unsigned because a negative char would index outside the digit table.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Matches the start of a line, so "AUTH" finds both a login command and its recorded result. It
// says nothing about order; tests that care about order index the lines themselves.
bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// The component under test has mail settings that are valid except for the port. Start launches a
// server and fills the port in, Send makes one attempt, and the test then reads the exchange and
// the parsed message back from the server. Windows and clock are recording or fixed versions, so
// progress and dates can be checked exactly.
class SendMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("mail");
    // The ports have to be filled in before the component is constructed from them.
    ports_.progress = &progress_;
    ports_.clock = &clock_;
    vt_ = std::make_unique<TVeltrane>(ports_);
    vt_->Mail_SmtpHost = "127.0.0.1";
    vt_->Mail_SenderAddress = "office@example.com";
    vt_->Mail_DisplayName = "系统管理员";
    vt_->Mail_CharSet = "gb2312";
  }
  // Servers are locals of the test bodies, so they have ended before their directories are deleted
  // here.
  void TearDown() override { fs::remove_all(dir_); }

  // The settings follow the server started last. The caller must keep the returned pointer,
  // because the server ends with it, and each server has its own numbered directory so that its
  // messages start again at 1.
  std::unique_ptr<SmtpTestServer> Start(SmtpServerOptions o = {}) {
    auto server = std::make_unique<SmtpTestServer>(dir_ / ("server" + std::to_string(++servers_)), o);
    vt_->Mail_SmtpPort = server->Port();
    return server;
  }
  // Gives the server the certificate that is valid for the loopback address. Trust is not set
  // here: a test that expects success has to supply the CA file itself.
  SmtpServerOptions Tls(const std::string& mode) {
    SmtpServerOptions o;
    o.tls = mode;
    o.cert = Certs().cert;
    o.key = Certs().key;
    return o;
  }
  // In these tests code 0 means sent and recorded where asked. Code 1 means that no usable session
  // came about: no connection, a failed TLS check or a refused login. Code 2 covers failures
  // outside that step, such as bad input, a refused recipient or a failed record.
  MailOutcome Send(MailRequest r) { return vt::messaging::SendMailWithReason(*vt_, r, 0); }
  MailRequest Simple() {
    MailRequest r;
    r.recipients = "boss@example.com";
    r.subject = "月报";
    r.body = "正文";
    r.bodyMode = "网页模式";
    return r;
  }
  fs::path File(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / "files" / name;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the bytes exactly as given, and the temporary stream closes at the end of
    // the statement, so the file is complete when its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Every window SendMail showed is gone.
  void ExpectWindowsClosed() {
    // The recorder keeps windows after they close, which is what allows this check. It also passes
    // when no window was shown, so tests that need one check the count too.
    for (const auto& w : progress_.windows()) {
      EXPECT_FALSE(w->alive);
      EXPECT_FALSE(w->showing);
    }
  }

  fs::path dir_;
  int servers_ = 0;
  vt::platform::RecordingProgressWindows progress_;
  vt::platform::FixedClock clock_{{2026, 3, 9, 8, 30, 0, 0}};
  vt::framework::VeltranePorts ports_;
  // Declared last and so destroyed first, while the clock, the progress recorder and the ports it
  // was given still exist.
  std::unique_ptr<TVeltrane> vt_;
};

TEST(ParseAddressList, SeparatorsInsideANameOrAnAddressDoNotSplit) {
  using vt::messaging::MailAddress;
  using vt::messaging::ParseAddressList;
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;  // name, address
  };
  // Both commas and semicolons separate, and empty pieces are dropped: the first text has four
  // separators but gives three addresses. Inside quotes a separator is part of the name, and a
  // backslash before a quote is removed.
  const Case cases[] = {
      {" a@x.cn; 王五 <b@x.cn> ,c@x.cn,; ", {{"", "a@x.cn"}, {"王五", "b@x.cn"}, {"", "c@x.cn"}}},
      {"\"张三, 经理\" <a@x.cn>; b@x.cn", {{"张三, 经理", "a@x.cn"}, {"", "b@x.cn"}}},
      {"\"A;B\" <a@x.cn>,<c@x.cn>", {{"A;B", "a@x.cn"}, {"", "c@x.cn"}}},
      {"\"He said \\\"hi\\\", ok\" <d@x.cn>", {{"He said \"hi\", ok", "d@x.cn"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const MailAddress& a : ParseAddressList(c.text)) got.emplace_back(a.name, a.address);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(SendMailTest, PlainExchangeAndMessageStructure) {
  auto server = Start();
  MailRequest r = Simple();
  r.recipients = "  a@example.com; 王五 <b@example.com> ,c@example.com,; ";
  // In web mode a line break in the body must become a <br> in front of the original CRLF, which
  // part 2 shows below.
  r.body = "a\r\nb";
  MailOutcome out = Send(r);
  ASSERT_EQ(out.code, 0) << out.reason;

  auto proto = server->Protocol();
  EXPECT_TRUE(Has(proto, "EHLO "));
  EXPECT_FALSE(Has(proto, "AUTH"));
  EXPECT_FALSE(Has(proto, "STARTTLS"));
  EXPECT_TRUE(Has(proto, "MAIL FROM:<office@example.com> tls=0"));
  for (const char* rcpt : {"RCPT TO:<a@example.com>", "RCPT TO:<b@example.com>", "RCPT TO:<c@example.com>"})
    EXPECT_TRUE(Has(proto, rcpt)) << rcpt;

  // The envelope carries bare addresses while the To header keeps the display name, so the two are
  // checked separately.
  auto m = server->Message(1);
  EXPECT_EQ(m["envelope-to"], "a@example.com\nb@example.com\nc@example.com");
  EXPECT_EQ(m["from"], "系统管理员 <office@example.com>");
  EXPECT_EQ(m["to"], "a@example.com, 王五 <b@example.com>, c@example.com");
  EXPECT_EQ(m["subject"], "月报");
  // The text up to and including the blank after the time is 26 characters long. The zone offset
  // behind it is taken from the message itself, so the test holds in whatever zone the machine
  // uses.
  EXPECT_EQ(m["date"], "Mon, 09 Mar 2026 08:30:00 " + m["date"].substr(26));
  EXPECT_EQ(m["mime-version"], "1.0");
  EXPECT_EQ(m["content-type"], "multipart/alternative");
  EXPECT_EQ(m["transfer-encoding"], "");  // the container is never encoded itself
  EXPECT_EQ(m["defects"], "0");
  // Exactly the empty text part and the body.
  ASSERT_EQ(m["parts"], "2");
  EXPECT_EQ(m["part1.content-type"], "text/plain");
  EXPECT_EQ(m["part1.text"], "");
  EXPECT_EQ(m["part2.content-type"], "text/html");
  EXPECT_EQ(m["part2.charset"], "gb2312");
  EXPECT_EQ(m["part2.transfer-encoding"], "base64");
  EXPECT_EQ(m["part2.text"], "a<br>\r\nb");
  // The parser returns decoded headers, so the encoded form of the subject can be seen only in the
  // raw message.
  std::string raw = server->RawMessage(1);
  EXPECT_NE(raw.find("Subject: =?gb2312?B?"), std::string::npos);

  // The window went through its six steps and is gone.
  ASSERT_EQ(progress_.windows().size(), 1u);
  const auto& w = *progress_.windows()[0];
  EXPECT_EQ(w.options.form, "TfrmProgress");
  EXPECT_EQ(w.log.front(), "range 1 6");
  EXPECT_EQ(w.options.captions[0], "正在发送邮件．．．．．．");
  EXPECT_EQ(w.position[0], 6);
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, BodyModesAndCharsets) {
  auto server = Start();
  // 网页模式 and 网页 both give HTML, while an empty mode and 文本 give plain text with the line breaks
  // untouched.
  struct Case {
    const char* charset;
    const char* mode;
    const char* type;
    const char* label;
    const char* text;
  } cases[] = {
      {"gb2312", "网页模式", "text/html", "gb2312", "第一行<br>\r\n第二行"},
      {"gb2312", "网页", "text/html", "gb2312", "第一行<br>\r\n第二行"},
      {"gb2312", "", "text/plain", "gb2312", "第一行\r\n第二行"},
      {"UTF-8", "文本", "text/plain", "UTF-8", "第一行\r\n第二行"},
      {"UTF-8", "网页", "text/html", "UTF-8", "第一行<br>\r\n第二行"},
      {"utf-8", "网页", "text/html", "gb2312", "第一行<br>\r\n第二行"},  // only "UTF-8" exactly selects UTF-8
  };
  // One server takes all cases, so this counter is also the number of the message that belongs to
  // the current case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.mode);
    vt_->Mail_CharSet = c.charset;
    MailRequest r = Simple();
    // Long enough to need several encoded words, which is what the check of line lengths below is
    // for.
    r.subject = "关于二零二六年度工资调整的通知(请各部门负责人务必于本周五之前完成核对并回复)";
    r.body = "第一行\r\n第二行";
    r.bodyMode = c.mode;
    ASSERT_EQ(Send(r).code, 0);
    auto m = server->Message(++n);
    EXPECT_EQ(m["subject"], r.subject);
    EXPECT_EQ(m["from"], "系统管理员 <office@example.com>");
    EXPECT_EQ(m["part2.content-type"], c.type);
    EXPECT_EQ(m["part2.charset"], c.label);
    EXPECT_EQ(m["part2.text"], c.text);
    // The texts really are in the labelled charset.
    std::string body = c.text;
    EXPECT_EQ(m["part2.hex"], Hex(std::string(c.label) == "UTF-8" ? body : vt::text::Utf8ToGbk(body)));
    // Encoded words are kept short and split between characters.
    std::string raw = server->RawMessage(n);
    // The slice ends at the Date header, so it relies on Date following Subject directly.
    std::string subject = raw.substr(raw.find("Subject:"), raw.find("\r\nDate:") - raw.find("Subject:"));
    // Walks the folded lines of the header. The last one has no CRLF, so its end is set to the
    // size of the text; the step of 2 then moves past the end and finishes the loop.
    for (std::size_t at = 0, end;
         (end = subject.find("\r\n", at)) != std::string::npos || at < subject.size(); at = end + 2) {
      if (end == std::string::npos) end = subject.size();
      EXPECT_LE(end - at, 90u);
    }
  }
}

TEST_F(SendMailTest, TextsGbkCannotHoldGoOutInUtf8) {
  auto server = Start();
  MailRequest r = Simple();
  // GBK has no code for 𠮷, so the message must switch to UTF-8 although the setting still says
  // gb2312. Otherwise the character would be lost.
  r.subject = "𠮷野家";
  r.body = "吉田 𠮷";
  ASSERT_EQ(Send(r).code, 0);
  auto m = server->Message(1);
  EXPECT_EQ(m["subject"], "𠮷野家");
  EXPECT_EQ(m["part2.charset"], "UTF-8");
  EXPECT_EQ(m["part2.text"], "吉田 𠮷");

  // 镕 is in GBK but not in GB2312: the message says GBK, so that a strict reader decodes it.
  r.subject = "朱镕基";
  r.body = "镕";
  ASSERT_EQ(Send(r).code, 0);
  m = server->Message(2);
  EXPECT_EQ(m["subject"], "朱镕基");
  EXPECT_EQ(m["part2.charset"], "GBK");
  EXPECT_EQ(m["part2.text"], "镕");
  EXPECT_EQ(m["defects"], "0");
}

TEST_F(SendMailTest, InlinePicturesThenTextsThenAttachments) {
  auto server = Start();
  std::string gif = "GIF89a\x01\x00\x01\x00\x00\xff\x00,";
  // Random bytes from a fixed seed give the same large binary attachment on each run, so damage in
  // its encoding or transfer shows up as a repeatable difference.
  std::string big(300000, '\0');
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng());
  MailRequest r = Simple();
  r.body = "<img src=\"cid:logo.gif\">";
  // The order of the parts is fixed: pictures as parts 1 and 2, the empty text and the body as 3
  // and 4, attachments as 5 and 6.
  r.inlinePictures = {File("logo.gif", gif).string(), File("photo.JPG", "jpeg bytes").string()};
  r.attachments = {File("月度报告.txt", "报告内容").string(), File("data.bin", big).string()};
  MailOutcome out = Send(r);
  ASSERT_EQ(out.code, 0) << out.reason;

  auto m = server->Message(1);
  ASSERT_EQ(m["parts"], "6");
  EXPECT_EQ(m["defects"], "0");
  EXPECT_EQ(m["part1.content-type"], "image/gif");
  EXPECT_EQ(m["part1.disposition"], "inline");
  // The content id is the file name in angle brackets, with its case kept. The body's
  // "cid:logo.gif" finds the picture only because of this.
  EXPECT_EQ(m["part1.content-id"], "<logo.gif>");
  EXPECT_EQ(m["part1.filename"], "logo.gif");
  EXPECT_EQ(m["part1.transfer-encoding"], "base64");
  EXPECT_EQ(m["part1.hex"], Hex(gif));
  EXPECT_EQ(m["part2.content-type"], "application/x-jpg");  // the table's type for ".jpg"
  EXPECT_EQ(m["part2.content-id"], "<photo.JPG>");
  EXPECT_EQ(m["part3.content-type"], "text/plain");
  EXPECT_EQ(m["part3.text"], "");
  EXPECT_EQ(m["part4.content-type"], "text/html");
  EXPECT_EQ(m["part4.text"], r.body);
  // Even a .txt attachment goes out as plain bytes, with its file name in the disposition, so its
  // contents arrive unconverted.
  EXPECT_EQ(m["part5.content-type"], "application/octet-stream");
  EXPECT_EQ(m["part5.disposition"], "attachment");
  EXPECT_EQ(m["part5.filename"], "月度报告.txt");
  EXPECT_EQ(m["part5.hex"], Hex("报告内容"));
  EXPECT_EQ(m["part6.filename"], "data.bin");
  EXPECT_EQ(m["part6.hex"], Hex(big));
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(m["part" + std::to_string(i) + ".defects"], "0") << i;
}

TEST_F(SendMailTest, UnreadableAttachmentSendsNothing) {
  auto server = Start();
  const std::string missing = (dir_ / "missing.pdf").string();
  // The missing file is tried once as a picture and once behind a readable attachment. The second
  // case shows that one good file does not lead to a partial message.
  for (bool picture : {false, true}) {
    MailRequest r = Simple();
    if (picture)
      r.inlinePictures = {missing};
    else
      r.attachments = {File("ok.txt", "ok").string(), missing};
    MailOutcome out = Send(r);
    EXPECT_EQ(out.code, 2) << picture;
    EXPECT_NE(out.reason.find("missing.pdf"), std::string::npos) << out.reason;
  }
  EXPECT_TRUE(server->Message(1).empty());
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, ImplicitTlsVerifiesThePeer) {
  auto server = Start(Tls("implicit"));
  vt_->Mail_UseSsl = true;
  struct Case {
    fs::path ca;
    int code;
  } cases[] = {
      {Certs().cert, 0},       // trusted, for this address
      {"", 1},                 // the system's store does not know a self-signed certificate
      {Certs().otherCert, 1},  // a trusted certificate that is not the server's
  };
  // The same server is used for the three CA files, so only the trust setting can explain the
  // different codes. Just the first case may leave a message behind.
  for (const auto& c : cases) {
    vt_->Mail_CaFile = c.ca.string();
    MailOutcome out = Send(Simple());
    EXPECT_EQ(out.code, c.code) << c.ca << " " << out.reason;
  }
  auto proto = server->Protocol();
  EXPECT_TRUE(Has(proto, "MAIL FROM:<office@example.com> tls=1"));
  EXPECT_FALSE(Has(proto, "STARTTLS"));
  EXPECT_FALSE(server->Message(1).empty());
  EXPECT_TRUE(server->Message(2).empty());
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, CertificateForAnotherHostIsRefused) {
  SmtpServerOptions o = Tls("implicit");
  o.cert = Certs().otherCert;
  o.key = Certs().otherKey;
  auto server = Start(o);
  vt_->Mail_UseSsl = true;
  // The certificate chain is accepted here, so the refusal can come only from comparing the name
  // in the certificate with the host.
  vt_->Mail_CaFile = Certs().otherCert.string();  // trusted, but names another host
  MailOutcome out = Send(Simple());
  EXPECT_EQ(out.code, 1) << out.reason;
  // The refusal has to come before any mail command, so that neither sender nor recipients reach
  // the wrong peer.
  EXPECT_FALSE(Has(server->Protocol(), "MAIL"));
}

// This test does not set Mail_UseSsl: the connection begins in the clear and is upgraded by
// STARTTLS.
TEST_F(SendMailTest, StartTlsUpgradesBeforeTheLogin) {
  SmtpServerOptions o = Tls("starttls");
  o.auth = "office:s3cret";
  auto server = Start(o);
  vt_->Mail_NeedLogin = true;
  vt_->Mail_AccountName = "office";
  vt_->Mail_Password = "s3cret";
  vt_->Mail_CaFile = Certs().cert.string();
  MailOutcome out = Send(Simple());
  ASSERT_EQ(out.code, 0) << out.reason;
  auto proto = server->Protocol();
  // Guards the indexing that follows. The positions are the point here: after STARTTLS the client
  // greets again, because what the server offered before encryption no longer counts, and the
  // password is sent only after that.
  ASSERT_GE(proto.size(), 5u);
  EXPECT_EQ(proto[1], "STARTTLS");
  EXPECT_EQ(proto[2].substr(0, 5), "EHLO ");
  EXPECT_EQ(proto[3], "AUTH LOGIN");
  EXPECT_EQ(proto[4], "AUTH-RESULT LOGIN ok");
  EXPECT_TRUE(Has(proto, "MAIL FROM:<office@example.com> tls=1"));

  // A STARTTLS peer that fails verification is not used in the clear instead.
  vt_->Mail_CaFile = Certs().otherCert.string();
  out = Send(Simple());
  EXPECT_EQ(out.code, 1);
  EXPECT_TRUE(server->Message(2).empty());
}

TEST_F(SendMailTest, LoginAcceptedRefusedOrNotAsked) {
  SmtpServerOptions o;
  o.auth = "office:s3cret";
  auto server = Start(o);
  vt_->Mail_AccountName = "office";
  struct Case {
    bool needLogin;
    const char* password;
    int code;
    const char* result;
  } cases[] = {
      {true, "s3cret", 0, "AUTH-RESULT LOGIN ok"},
      {true, "wrong-pass", 1, "AUTH-RESULT LOGIN refused"},
      {false, "s3cret", 0, nullptr},
  };
  for (const auto& c : cases) {
    // The record of the shared server keeps growing, so this size marks where the lines of the
    // current case begin.
    std::size_t before = server->Protocol().size();
    vt_->Mail_NeedLogin = c.needLogin;
    vt_->Mail_Password = c.password;
    MailOutcome out = Send(Simple());
    EXPECT_EQ(out.code, c.code) << out.reason;
    // The reason may be shown to a user or logged, so the password must not appear in it, not even
    // after a refused login.
    EXPECT_EQ(out.reason.find(c.password), std::string::npos);
    auto proto = server->Protocol();
    std::vector<std::string> lines(proto.begin() + static_cast<long>(before), proto.end());
    // In the last case account and password are set and the server knows them, yet no login is
    // tried: Mail_NeedLogin alone decides.
    EXPECT_EQ(Has(lines, "AUTH LOGIN"), c.needLogin);
    if (c.result) {
      EXPECT_TRUE(Has(lines, c.result)) << c.result;
    }
    // A refused login must end the attempt; going on to MAIL without it would send as an unknown
    // user.
    EXPECT_EQ(Has(lines, "MAIL"), c.code == 0);
  }
}

TEST_F(SendMailTest, ServerRefusingEhloIsGreetedWithHelo) {
  SmtpServerOptions o;
  // The server rejects the extended greeting, so the client has to fall back to the older HELO and
  // still deliver.
  o.refuseEhlo = true;
  auto server = Start(o);
  ASSERT_EQ(Send(Simple()).code, 0);
  EXPECT_TRUE(Has(server->Protocol(), "HELO "));
  EXPECT_FALSE(server->Message(1).empty());
}

TEST_F(SendMailTest, RefusedRecipientFailsTheSend) {
  SmtpServerOptions o;
  o.refuseRecipients = {"nobody@example.com"};
  auto server = Start(o);
  MailRequest r = Simple();
  // The first recipient is accepted and only the second is refused. The send still fails as a
  // whole, so the accepted one receives nothing either.
  r.recipients = "boss@example.com;nobody@example.com";
  MailOutcome out = Send(r);
  EXPECT_EQ(out.code, 2);
  // The server's own reply code must be passed on in the reason, so that the user can tell why the
  // address was refused.
  EXPECT_NE(out.reason.find("550"), std::string::npos) << out.reason;
  EXPECT_TRUE(server->Message(1).empty());
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, AServerThatStopsAnsweringIsGivenUpAfterTheSilenceAllowed) {
  const struct {
    const char* stall;
    bool stored;        // the server had the whole message when it stopped answering
    bool mayBeDelivered;
  } cases[] = {{"mail", false, false}, {"data-end", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stall);
    SmtpServerOptions o;
    o.stall = c.stall;
    auto server = Start(o);
    MailRequest r = Simple();
    // A limit of one second keeps the test short; a server that stalls would otherwise hold it up
    // for as long as the request's own default.
    r.silenceSeconds = 1;
    MailOutcome out = Send(r);
    EXPECT_EQ(out.code, 2);
    // After the end of the data the client cannot know whether the message was accepted, so the
    // reason has to warn that it may have arrived. A stall at MAIL comes before any content, and
    // there the warning would be false.
    EXPECT_EQ(out.reason.find("可能已经送达") != std::string::npos, c.mayBeDelivered) << out.reason;
    EXPECT_EQ(!server->Message(1).empty(), c.stored);
    ExpectWindowsClosed();
  }
}

TEST_F(SendMailTest, UnreachableServerIsResultOne) {
  // The port is borrowed from a server that ends with the inner block, which gives a number that
  // was valid a moment ago and now has no listener.
  int port;
  {
    auto server = Start();
    port = server->Port();
  }
  vt_->Mail_SmtpPort = port;  // nobody listens there any more
  EXPECT_EQ(Send(Simple()).code, 1);
  // An empty or malformed host name must give the same result as a server that is down, not an
  // exception.
  vt_->Mail_SmtpHost = "";
  EXPECT_EQ(Send(Simple()).code, 1);
  vt_->Mail_SmtpHost = "bad host/name";
  EXPECT_EQ(Send(Simple()).code, 1);
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, LineBreaksInHeaderTextsAreRefused) {
  auto server = Start();
  auto withSubject = [&](std::string s) {
    MailRequest r = Simple();
    r.subject = s;
    return r;
  };
  auto withRecipients = [&](std::string s) {
    MailRequest r = Simple();
    r.recipients = s;
    return r;
  };
  // Covers CRLF and a bare line feed, in the subject, in an address and in a display name. Let
  // through, each would start a header line of its own in the message.
  for (const MailRequest& r : {withSubject("Report\r\nBcc: spy@example.com"), withSubject("a\nb"),
                               withRecipients("boss@example.com\r\nBcc: spy@example.com, x@example.com"),
                               withRecipients("Boss\r\nX: y <boss@example.com>")}) {
    EXPECT_EQ(Send(r).code, 2);
  }
  vt_->Mail_DisplayName = "Admin\r\nBcc: spy@example.com";
  EXPECT_EQ(Send(Simple()).code, 2);
  // The name is put right again so that the sender address is the only possible cause of the next
  // refusal.
  vt_->Mail_DisplayName = "Admin";
  vt_->Mail_SenderAddress = "office@example.com\r\nRCPT TO:<spy@example.com>";
  EXPECT_EQ(Send(Simple()).code, 2);
  EXPECT_TRUE(server->Protocol().empty());  // nothing even connected
  ExpectWindowsClosed();
}

TEST_F(SendMailTest, CaFileFromTheIniFile) {
  auto server = Start(Tls("implicit"));
  vt_->Mail_UseSsl = true;
  fs::path ini = dir_ / "suite.ini";
  // Mail_CaFile is left alone in this test. The server's certificate is self-signed and fails
  // without a CA file, so success proves that the path was read from the ini file.
  std::ofstream(ini) << "[EMAIL]\nCAFile=" << Certs().cert.string() << "\n";
  vt_->SetIni_IniFilePath(ini.string());
  EXPECT_EQ(Send(Simple()).code, 0);
}

// The send date goes into 邮件参数 (the unit's row in multi-unit mode) and Mail_LastSendDate.
class SendDateTest : public SendMailTest {
 protected:
  // The base comes first because the database file is placed in its directory and the connection
  // is handed to its component.
  void SetUp() override {
    SendMailTest::SetUp();
    vt::db::engines::RegisterEmbeddedProviders();
    std::string file = (dir_ / "work.mdb").string();
    // The file has to exist before a connection string can name it, and the path is quoted there
    // in case it holds characters with a meaning in such strings.
    vt::db::engines::CreateAccessDatabase(file, "");
    connection_ = std::make_unique<vt::db::Connection>();
    connection_->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                     vt::db::ConnectionString::QuoteValue(file));
    vt_->SetSys_AdoConnection(connection_.get());
    vt_->SetSys_DatabaseClass("access");
  }
  // The connection is closed before the base removes the directory that holds the open database
  // file.
  void TearDown() override {
    connection_.reset();
    SendMailTest::TearDown();
  }
  // Gives "unit=date" for each row, with nothing after the sign for NULL. The query has no order
  // of its own, so the result is sorted to make comparisons stable.
  std::vector<std::string> Dates() {
    vt::db::Query q(*connection_);
    q.SetSql("select [所属单位], [系统提醒_最后发件日期] from [邮件参数]");
    q.Open();
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next())
      out.push_back(q.FieldAt(0).AsString() + "=" + (q.FieldAt(1).IsNull() ? "" : q.FieldAt(1).AsString()));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<vt::db::Connection> connection_;
};

TEST_F(SendDateTest, RecordedWhenAskedForTheCurrentUnit) {
  auto server = Start();
  connection_->Execute("create table [邮件参数]([所属单位] text(50), [系统提醒_最后发件日期] text(20))");
  connection_->Execute("insert into [邮件参数] values ('总部', '2026-01-01')");
  connection_->Execute("insert into [邮件参数] values ('分\"部', '2026-01-01')");

  MailRequest r = Simple();
  // Recording is off unless the request asks for it, so a successful send leaves both the field
  // and the table alone.
  EXPECT_EQ(Send(r).code, 0);  // not asked
  EXPECT_EQ(vt_->Mail_LastSendDate, "");
  EXPECT_EQ(Dates(), (std::vector<std::string>{"分\"部=2026-01-01", "总部=2026-01-01"}));

  r.recordSendDate = true;
  vt_->MultiUnitMode = true;
  vt_->CurrentUnit = "分\"部";  // the dialect's quote inside the name
  EXPECT_EQ(Send(r).code, 0);
  EXPECT_EQ(vt_->Mail_LastSendDate, "2026-03-09");
  EXPECT_EQ(Dates(), (std::vector<std::string>{"分\"部=2026-03-09", "总部=2026-01-01"}));

  // With one unit for the whole installation the update has no unit condition, so both rows take
  // the new date.
  vt_->MultiUnitMode = false;
  clock_.Set({2026, 3, 10, 9, 0, 0, 0});
  // The shorter call must behave like the request: its last argument asks for the date to be
  // recorded.
  EXPECT_EQ(vt::messaging::SendMail(*vt_, "boss@example.com", "s", "b", "", {}, true), 0);
  EXPECT_EQ(Dates(), (std::vector<std::string>{"分\"部=2026-03-10", "总部=2026-03-10"}));
}

TEST_F(SendDateTest, FailedRecordAfterTheSendIsResultTwo) {
  auto server = Start();
  vt_->Mail_LastSendDate = "2026-01-01";
  MailRequest r = Simple();
  r.recordSendDate = true;
  MailOutcome out = Send(r);  // no 邮件参数 table
  // The mail has been delivered by the time recording fails, so result 2 does not prove that
  // nothing was sent, and repeating the send could deliver it twice.
  EXPECT_EQ(out.code, 2);
  EXPECT_FALSE(server->Message(1).empty());
  // The field keeps its old date when the table cannot be updated, so the two do not drift apart.
  EXPECT_EQ(vt_->Mail_LastSendDate, "2026-01-01");
  ExpectWindowsClosed();
}

}  // namespace
