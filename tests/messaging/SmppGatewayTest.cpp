// libmsdp.so end to end: SendSms with the component's Sms_* parameters, the real library, an SMPP server
// (the npm package "smpp") and tunnelling proxies on loopback.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "NodeScript.h"
#include "TestDir.h"
#include "framework/Veltrane.h"
#include "messaging/Sms.h"

namespace vt::messaging {
namespace {

using Lines = std::vector<std::string>;
using vt_test::NodeScript;
using vt_test::Record;

// A test must call StartGateway before sending, because the gateway's address is known once its
// script has a port. SendSms then runs against the real library, and Received or Submits reads
// back what arrived on the wire. Both stop the gateway, so they belong after the last send that
// needs it.
class SmppGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("sms");
    vt_.Sms_GatewayLibrary = VT_BIN_DIR "/libmsdp.so";
    vt_.Sms_UserName = "veltrane";
    vt_.Sms_Password = "s3cret";
    vt_.Sms_ProxyMode = "不使用代理";
    vt_.Sms_ProxyHost = "192.0.2.1";  // ignored without a proxy
    vt_.Sms_ProxyPort = "1080";
  }
  void StartGateway(const Lines& refuse = {}, const Lines& drop = {}, bool longIds = false) {
    // The counter gives each gateway its own log, so a test that starts one per case does not read
    // the records of earlier cases.
    log_ = dir_ / ("gateway" + std::to_string(++started_) + ".log");
    Lines args{"--record", log_.string(), "--user", "veltrane", "--password", "s3cret"};
    if (longIds) args.push_back("--long-ids");
    // The option is repeated for each number. A refused number is answered with an error status,
    // while a dropped one makes the gateway break the link.
    for (const auto& n : refuse) args.insert(args.end(), {"--refuse", n});
    for (const auto& n : drop) args.insert(args.end(), {"--drop", n});
    gateway_ = std::make_unique<NodeScript>("server.js", args);
    vt_.Sms_GatewayAddresses = "127.0.0.1:" + std::to_string(gateway_->Port());
  }
  // Every PDU the gateway received, after it stopped.
  std::vector<Record> Received() {
    // Stopping comes first so that the log is complete when it is read, including the closing
    // unbind.
    gateway_->Stop();
    return vt_test::ReadRecords(log_);
  }
  std::vector<Record> Submits() { return vt_test::RecordsOf(Received(), "submit_sm"); }

  std::filesystem::path dir_, log_;
  int started_ = 0;
  framework::TVeltrane vt_;
  std::unique_ptr<NodeScript> gateway_;
};

// Exactly three PDUs make up a session with one short message. Flag 101 asks for no delivery
// receipt, and plain ASCII goes out with data coding 0, the default alphabet. The id m1 after the
// colon is the one the gateway assigned.
TEST_F(SmppGatewayTest, BindsAsTransmitterSendsAndUnbinds) {
  StartGateway();
  Lines first, second;
  ASSERT_TRUE(SendSms(vt_, "13800000001", "Meeting at 9", 101, "", "", first, second));
  EXPECT_EQ(first, Lines{"13800000001:m1"});
  EXPECT_TRUE(second.empty());
  const auto records = Received();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("pdu"), "bind_transmitter");
  EXPECT_EQ(records[0].at("system_id"), "veltrane");
  EXPECT_EQ(records[0].at("password"), "s3cret");
  EXPECT_EQ(records[0].at("interface_version"), "52");  // 0x34
  EXPECT_EQ(records[1].at("pdu"), "submit_sm");
  EXPECT_EQ(records[1].at("destination_addr"), "13800000001");
  EXPECT_EQ(records[1].at("data_coding"), "0");
  EXPECT_EQ(records[1].at("registered_delivery"), "0");
  EXPECT_EQ(records[1].at("message"), "Meeting at 9");
  EXPECT_EQ(records[2].at("pdu"), "unbind");
}

TEST_F(SmppGatewayTest, RefusedBindGivesFalseAndSendsNothing) {
  StartGateway();
  vt_.Sms_Password = "wrong";
  Lines first{"kept"}, second;
  SmsSendReport report;
  EXPECT_FALSE(SendSms(vt_, "13800000001", "x", 101, "", "", first, second, &report));
  EXPECT_EQ(report.code, MSDP_E_BIND_REFUSED);
  EXPECT_EQ(first, Lines{"kept"});
  const auto records = Received();
  // One bind and no more: a refused login is not tried again, and no message follows it.
  EXPECT_EQ(vt_test::RecordsOf(records, "bind_transmitter").size(), 1u);
  EXPECT_TRUE(vt_test::RecordsOf(records, "submit_sm").empty());
}

// Addresses are tried in the order they are listed, and the blank after the semicolon is
// tolerated. With the closed port first, the send still succeeds through the second entry and is
// submitted once.
TEST_F(SmppGatewayTest, UsesTheNextAddressWhenOneIsDown) {
  StartGateway();
  vt_.Sms_GatewayAddresses = "127.0.0.1:" + std::to_string(vt_test::ClosedPort()) + "; " + vt_.Sms_GatewayAddresses;
  Lines first, second;
  ASSERT_TRUE(SendSms(vt_, "13800000001", "x", 101, "", "", first, second));
  EXPECT_EQ(first, Lines{"13800000001:m1"});
  EXPECT_EQ(Submits().size(), 1u);

  // Now the closed port is the whole list, so there is nothing left to fall back on and the
  // connection error is reported.
  vt_.Sms_GatewayAddresses = "127.0.0.1:" + std::to_string(vt_test::ClosedPort());
  SmsSendReport report;
  EXPECT_FALSE(SendSms(vt_, "13800000001", "x", 101, "", "", first, second, &report));
  EXPECT_EQ(report.code, MSDP_E_CONNECT);
}

// The numbers are separated by a full-width comma, a semicolon with a blank, and a tab. The
// full-width semicolon at the end adds no empty number. The text has 15 characters, below the 70
// that fit one UCS-2 message, so there is no user data header.
TEST_F(SmppGatewayTest, ChineseTextReachesEveryNumberIntact) {
  StartGateway();
  const std::string text = "明天上午九点开会，请准时参加。";
  Lines first, second;
  ASSERT_TRUE(SendSms(vt_, "13800000001，13800000002; 13800000003\t+8613800000004；", text, 101, "", "", first,
                      second));
  EXPECT_EQ(first, (Lines{"13800000001:m1", "13800000002:m2", "13800000003:m3", "+8613800000004:m4"}));
  EXPECT_TRUE(second.empty());
  const auto submits = Submits();
  ASSERT_EQ(submits.size(), 4u);
  for (const auto& s : submits) {
    EXPECT_EQ(s.at("data_coding"), "8");
    EXPECT_EQ(s.at("message"), text);
    EXPECT_EQ(s.at("udh"), "");
  }
  // The plus sign is taken off for the wire and expressed as the international type of number,
  // while the result line keeps the number as the caller wrote it.
  EXPECT_EQ(submits[3].at("destination_addr"), "8613800000004");
  EXPECT_EQ(submits[3].at("dest_addr_ton"), "1");  // international
}

// One bad number does not stop the others: 13800000003 is still sent after two failures. It gets
// m2 because the refused number used up no id. Callers must therefore read both lists when the
// send is false, or they would repeat messages that were accepted.
TEST_F(SmppGatewayTest, RefusedNumbersGoToTheSecondListAndTheSendIsFalse) {
  StartGateway({"13800000002"});
  Lines first, second;
  SmsSendReport report;
  EXPECT_FALSE(SendSms(vt_, "13800000001,13800000002,12ab,13800000003", "x", 101, "", "", first, second, &report));
  EXPECT_EQ(report.code, MSDP_E_REFUSED);
  EXPECT_EQ(first, (Lines{"13800000001:m1", "13800000003:m2"}));
  // The gateway's status, and a number that is no phone number refused before sending.
  EXPECT_EQ(second, (Lines{"13800000002:0x00000045", "12ab:0x0000000B"}));
  // Four numbers but three submits: 12ab was turned down by the library and did not reach the
  // gateway.
  EXPECT_EQ(Submits().size(), 3u);
}

// The marker 0xFFFFFFFF means no answer came, not that the message was refused. 13800000009 had
// reached the gateway when the link broke, whereas 13800000002 was not submitted at all, yet both
// carry the same marker.
TEST_F(SmppGatewayTest, ALinkBrokenWhileSendingMarksTheRestUnansweredAndReturnsFalse) {
  StartGateway({}, {"13800000009"});
  Lines first, second;
  EXPECT_FALSE(SendSms(vt_, "13800000001,13800000009,13800000002", "x", 101, "", "", first, second));
  EXPECT_EQ(first, Lines{"13800000001:m1"});
  EXPECT_EQ(second, (Lines{"13800000009:0xFFFFFFFF", "13800000002:0xFFFFFFFF"}));
  EXPECT_EQ(Submits().size(), 2u);  // nothing was tried after the break
}

// The first text stays in the default alphabet although it needs escapes. The backquote has no
// place there, so that text switches to UCS-2. The euro sign alone would not force the switch, but
// the Chinese characters beside it do. The emoji takes two 16-bit units and must not lose either.
TEST_F(SmppGatewayTest, EveryCharacterArrivesAsWritten) {
  // ASCII the GSM alphabet lacks or holds elsewhere goes in its escapes or codes; a character it does not
  // hold at all, or one beyond GBK, makes the text UCS-2.
  const struct {
    std::string text, dataCoding;
  } cases[] = {
      {"a{b}[c]\\~^|_$@ 9", "0"},
      {"`quoted`", "8"},
      {"价格 5€", "8"},
      {"笑😀", "8"},
  };
  for (const auto& c : cases) {
    StartGateway();
    Lines first, second;
    SmsSendReport report;
    EXPECT_TRUE(SendSms(vt_, "13800000001", c.text, 101, "", "", first, second, &report)) << c.text << report.reason;
    const auto submits = Submits();
    ASSERT_EQ(submits.size(), 1u) << c.text;
    EXPECT_EQ(submits[0].at("data_coding"), c.dataCoding) << c.text;
    EXPECT_EQ(submits[0].at("message"), c.text);
  }
}

// The 13 bytes of numbers allow for (13 + 1) / 2 = 7 entries, so the buffers hold 13 + 7 × 67 =
// 482 bytes. The three lines need 70 + 70 + 66 bytes and two separators of 2 bytes, 210 in total.
// The one-digit number is the shortest case the sizing has to cover.
TEST_F(SmppGatewayTest, EveryNumbersResultFitsWithTheLongestMessageIds) {
  StartGateway({}, {}, true);
  Lines first, second;
  ASSERT_TRUE(SendSms(vt_, "10086,10010;1", "x", 101, "", "", first, second));
  ASSERT_EQ(first.size(), 3u);
  for (const auto& line : first) EXPECT_EQ(line.size() - line.find(':') - 1, 64u) << line;
  EXPECT_EQ(first[2].substr(0, 2), "1:");
  EXPECT_TRUE(second.empty());
}

// A single message holds 160 septets or 70 UCS-2 characters. The six-byte header of a concatenated
// one lowers that to 153 or 67 per segment. In the second case the first segment ends after 150
// letters and one escaped pair, at 152 septets, because another pair would need 154. The remaining
// five pairs, 10 septets, form the second segment.
TEST_F(SmppGatewayTest, LongTextsGoInConcatenatedSegments) {
  const struct {
    std::string text;
    std::size_t segments;
    std::string dataCoding;
  } cases[] = {
      {std::string(150, 'a') + std::string(50, 'b'), 2, "0"},  // 200 ASCII: 153 + 47
      // 162 septets: an escaped character counts two and is never split from its escape.
      {std::string(150, 'a') + std::string(6, '{'), 2, "0"},
      {std::string(80, '['), 1, "0"},  // 160 septets
      {[] {
         // Two alternating characters make a segment boundary that drops or repeats a single
         // character show up in the joined text.
         std::string s;
         for (int i = 0; i < 150; ++i) s += i % 2 ? "会" : "议";
         return s;
       }(),
       3, "8"},  // 150 characters of UCS-2: 67 + 67 + 16
  };
  for (const auto& c : cases) {
    StartGateway();
    Lines first, second;
    ASSERT_TRUE(SendSms(vt_, "13800000001", c.text, 102, "95588", "", first, second));
    // A number gets one result line however many segments it took, so a caller can still match
    // lines to numbers.
    EXPECT_EQ(first, Lines{"13800000001:m1"});  // the first segment's id
    const auto submits = Submits();
    ASSERT_EQ(submits.size(), c.segments);
    std::string joined;
    for (std::size_t i = 0; i < submits.size(); ++i) {
      const auto& s = submits[i];
      const std::string udh = s.at("udh");
      if (c.segments == 1) {
        EXPECT_EQ(udh, "");
      } else {
        // The server reports the header's element without the header length: IEI 00, length 03,
        // reference, count, number.
        ASSERT_EQ(udh.size(), 10u);
        EXPECT_EQ(udh.substr(0, 4), "0003");
        EXPECT_EQ(udh.substr(4, 2), submits[0].at("udh").substr(4, 2));  // one reference for all
        EXPECT_EQ(std::stoi(udh.substr(6, 2), nullptr, 16), static_cast<int>(c.segments));
        EXPECT_EQ(std::stoi(udh.substr(8, 2), nullptr, 16), static_cast<int>(i + 1));
        // 64 is 0x40, the bit that tells the receiver that the message starts with a user data
        // header. Without it the header bytes would be shown as text.
        EXPECT_EQ(s.at("esm_class"), "64");
      }
      EXPECT_EQ(s.at("data_coding"), c.dataCoding);
      EXPECT_EQ(s.at("registered_delivery"), "1");  // flag 102 asks for a receipt
      EXPECT_EQ(s.at("source_addr"), "95588");
      joined += s.at("message");
    }
    EXPECT_EQ(joined, c.text);
  }
}

// One gateway serves all cases, and each case runs its own proxy. The last case has no user name:
// its proxy asks for no login, and the password still set in vt_ must do no harm.
TEST_F(SmppGatewayTest, GoesThroughEachKindOfProxy) {
  const struct {
    const char* mode;
    const char* script;
    const char* user;
  } cases[] = {{"HTTP代理", "http", "agent"}, {"SOCK4代理", "socks4", "agent"}, {"SOCK5代理", "socks5", "agent"},
               {"SOCK5代理", "socks5", ""}};
  StartGateway();
  const std::string gateway = vt_.Sms_GatewayAddresses;
  for (const auto& c : cases) {
    // The user name is part of the file name because two cases use the socks5 script and would
    // otherwise share a log.
    const auto log = dir_ / (std::string(c.script) + c.user + ".log");
    Lines args{"--mode", c.script, "--record", log.string()};
    if (*c.user) args.insert(args.end(), {"--user", c.user, "--password", "pw:1"});
    NodeScript proxy("proxy.js", args);
    vt_.Sms_ProxyMode = c.mode;
    vt_.Sms_ProxyHost = "127.0.0.1";
    vt_.Sms_ProxyPort = std::to_string(proxy.Port());
    vt_.Sms_ProxyUser = c.user;
    vt_.Sms_ProxyPassword = "pw:1";
    Lines first, second;
    ASSERT_TRUE(SendSms(vt_, "13800000001", "经代理", 101, "", "", first, second)) << c.script;
    EXPECT_EQ(first.size(), 1u) << c.script;
    proxy.Stop();
    const auto tunnels = vt_test::ReadRecords(log);
    ASSERT_EQ(tunnels.size(), 1u) << c.script;
    // This compares the port of the tunnel's target with the gateway's, since the text after the
    // last colon is the port. It shows that the proxy was asked for the gateway itself.
    EXPECT_EQ("127.0.0.1:" + tunnels[0].at("target").substr(tunnels[0].at("target").rfind(':') + 1), gateway);
    EXPECT_EQ(tunnels[0].at("user"), c.user);
  }
  EXPECT_EQ(Submits().size(), std::size(cases));
}

TEST_F(SmppGatewayTest, ProxyRefusingTheLoginGivesFalse) {
  StartGateway();
  NodeScript proxy("proxy.js", {"--mode", "socks5", "--record", (dir_ / "proxy.log").string(), "--user", "agent",
                                "--password", "right"});
  vt_.Sms_ProxyMode = "SOCK5代理";
  vt_.Sms_ProxyHost = "127.0.0.1";
  vt_.Sms_ProxyPort = std::to_string(proxy.Port());
  vt_.Sms_ProxyUser = "agent";
  vt_.Sms_ProxyPassword = "wrong";
  Lines first, second;
  SmsSendReport report;
  EXPECT_FALSE(SendSms(vt_, "13800000001", "x", 101, "", "", first, second, &report));
  EXPECT_EQ(report.code, MSDP_E_PROXY);
  // Not even a bind arrived, so the gateway's user name and password were not sent after the
  // proxy's refusal.
  EXPECT_TRUE(Received().empty());
}

// The library called directly: limits SMPP sets, and the result buffers' capacities.
class MsdpLibraryTest : public SmppGatewayTest {
 protected:
  SmsGatewayLibrary lib_{VT_BIN_DIR "/libmsdp.so"};
  int Init(const std::string& user, const std::string& password) {
    return lib_.SkInit(vt_.Sms_GatewayAddresses.c_str(), user.c_str(), password.c_str(), 0, "", 0, "", "");
  }
};

// SMPP gives the user name 16 bytes and the password 9, each including the closing zero, which
// leaves 15 and 8 characters. The two oversized logins fail before anything is sent, so the
// gateway records just the third bind.
TEST_F(MsdpLibraryTest, CredentialsLongerThanSmppAllowsAreRefusedNotCut) {
  StartGateway();
  EXPECT_EQ(Init(std::string(16, 'u'), "s3cret"), MSDP_E_TOO_LONG);
  EXPECT_EQ(Init("veltrane", "s3cret12X"), MSDP_E_TOO_LONG);
  EXPECT_EQ(Init(std::string(15, 'u'), "12345678"), MSDP_E_BIND_REFUSED);  // at the limits: sent whole
  const auto binds = vt_test::RecordsOf(Received(), "bind_transmitter");
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].at("system_id"), std::string(15, 'u'));
  EXPECT_EQ(binds[0].at("password"), "12345678");
}

TEST_F(MsdpLibraryTest, NeverWritesPastTheBuffersItIsGiven) {
  StartGateway({"13800000003"});
  ASSERT_EQ(Init("veltrane", "s3cret"), MSDP_OK);
  // Room for one "13800000001:m1" (14 bytes) and a guard behind it.
  char buffer1[24], buffer2[24];
  std::memset(buffer1, '#', sizeof buffer1);
  std::memset(buffer2, '#', sizeof buffer2);
  // The lengths go in as capacities and come back as the bytes written. The first result takes 14
  // of 15 bytes; a second would need 2 + 14 more. The refused number's entry needs 22 bytes and 5
  // are offered. An entry that does not fit is left out whole, and the code for lost results takes
  // precedence over the one for a refused number.
  int length1 = 15, length2 = 5;
  EXPECT_EQ(lib_.SkMultiSend(101, "", "", "13800000001,13800000002,13800000003", "x", buffer1, buffer2, &length1,
                             &length2),
            MSDP_E_RESULTS_CUT);
  EXPECT_EQ(length1, 14);
  EXPECT_EQ(std::string(buffer1, 14), "13800000001:m1");
  EXPECT_EQ(std::string(buffer1 + 14, 10), std::string(10, '#'));
  EXPECT_EQ(length2, 0);
  EXPECT_EQ(std::string(buffer2, 24), std::string(24, '#'));
  // Null buffers of no capacity are fine too.
  length1 = length2 = 0;
  EXPECT_EQ(lib_.SkMultiSend(101, "", "", "13800000004", "x", nullptr, nullptr, &length1, &length2),
            MSDP_E_RESULTS_CUT);
  lib_.SkLogout();
  // Three submits from the first call, the refused one included, and one from the second. Lack of
  // room costs results, not messages, so a caller must not resend because of this code.
  EXPECT_EQ(Submits().size(), 4u);  // every message went out
}

// Each failing call is turned down before anything goes on the wire, which the empty list of
// submits confirms at the end. Without a session the length is set to 0, so a caller that reads
// the buffer anyway finds nothing in it.
TEST_F(MsdpLibraryTest, SendingNeedsASessionAndAKnownFlag) {
  StartGateway();
  char b1[64], b2[64];
  int l1 = 64, l2 = 64;
  EXPECT_EQ(lib_.SkMultiSend(101, "", "", "13800000001", "x", b1, b2, &l1, &l2), MSDP_E_NOT_CONNECTED);
  EXPECT_EQ(l1, 0);
  ASSERT_EQ(Init("veltrane", "s3cret"), MSDP_OK);
  // The call above overwrote the lengths, so they must be set to the capacities again.
  l1 = l2 = 64;
  EXPECT_EQ(lib_.SkMultiSend(7, "", "", "13800000001", "x", b1, b2, &l1, &l2), MSDP_E_FLAG);
  EXPECT_EQ(lib_.SkMultiSend(101, "", "toolong", "13800000001", "x", b1, b2, &l1, &l2), MSDP_E_TEXT);
  EXPECT_EQ(lib_.SkMultiSend(101, "", "", "13800000001", "\x80", b1, b2, &l1, &l2), MSDP_E_TEXT);  // not GB18030
  EXPECT_EQ(lib_.SkLogout(), MSDP_OK);
  EXPECT_EQ(lib_.SkLogout(), MSDP_OK);  // harmless twice
  EXPECT_TRUE(Submits().empty());
}

}  // namespace
}  // namespace vt::messaging
