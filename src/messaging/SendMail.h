#pragma once
// E-mail through the SMTP server of the mail parameters (the component's Mail_* state): TLS from the first
// byte when Mail_UseSsl, otherwise STARTTLS whenever the server offers it; the server's certificate and
// host name verified against the system's trust store, or against Mail_CaFile (or the INI file's
// "[EMAIL] CAFile") instead when one is named; LOGIN authentication when Mail_NeedLogin. A progress
// window shows the stages. Nothing is raised: the result code says what happened.

#include <string>
#include <vector>

namespace vt::framework {
class TVeltrane;
}

namespace vt::messaging {

// Result codes.
constexpr int kMailSent = 0;
constexpr int kMailConnectFailed = 1;  // connecting, TLS or logging in failed; nothing was sent
constexpr int kMailSendFailed = 2;     // the message, an attachment, the transfer or the date record failed

struct MailRequest {
  std::string recipients;  // addresses separated by "," or ";"
  std::string subject, body;
  std::string bodyMode;  // "网页模式" or "网页": the body is HTML; anything else: plain text
  std::vector<std::string> attachments, inlinePictures;
  bool recordSendDate = false;
  // How long the server may stay silent (no answer to a command, the message not moving) before the send
  // is given up; 0 or less: 60. A time-out after DATA says the mail may have been delivered.
  int silenceSeconds = 60;
};

struct MailOutcome {
  int code = kMailSent;
  std::string reason;  // why it failed, for the operator (never holds the password)
};

// pauseMs: how long the finished window stays up before it closes.
MailOutcome SendMailWithReason(framework::TVeltrane& vt, const MailRequest& request, int pauseMs = 1000);

int SendMail(framework::TVeltrane& vt, const std::string& recipients, const std::string& subject,
             const std::string& body, const std::string& bodyMode,
             const std::vector<std::string>& attachments, const std::vector<std::string>& inlinePictures,
             bool recordSendDate);
int SendMail(framework::TVeltrane& vt, const std::string& recipients, const std::string& subject,
             const std::string& body, const std::string& bodyMode,
             const std::vector<std::string>& attachments, bool recordSendDate);

}  // namespace vt::messaging
