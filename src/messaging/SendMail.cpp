/*
 * Sends one e-mail through libcurl's SMTP support and turns each failure into a code with a
 * reason. SendMailWithReason builds the message, then the server URL, recipient list and options,
 * and lets libcurl run the exchange. During that transfer libcurl calls back into OnDebug, which
 * watches the outgoing commands, and OnRead, which supplies the message text. Both write to one
 * shared Exchange, and its flags decide afterwards whether a failure counts as connecting or as
 * sending. The send date is recorded only after the server has accepted the mail.
 */
#include "messaging/SendMail.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "db/Connection.h"
#include "framework/Veltrane.h"
#include "messaging/MimeMessage.h"
#include "platform/Clock.h"
#include "platform/Progress.h"
#include "text/Encoding.h"

namespace vt::messaging {

namespace {

using framework::TVeltrane;

const char kSendingText[] = "正在发送邮件．．．．．．";

// "Wed, 16 Dec 2026 12:17:58 +0800" for a local time.
std::string MailDate(const platform::CivilTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime work out whether daylight saving applies on that date; 0 would
  // shift summer times by an hour in zones that have it.
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);  // also fills in the weekday
  std::tm local{};
  localtime_r(&when, &local);
  // Mail headers need the English names whatever the locale, which strftime would follow.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Seconds east of UTC become minutes: 28800 gives 480, printed as +0800, and -12600 gives -210,
  // printed as -0330. The sign is taken before the division into hours, because an offset of -30
  // minutes has 0 hours and would lose it.
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return buf;
}

// Writes the same year-month-day form as ReminderToday, so the mark RecordSendDate leaves can
// equal the date a reminder run compares it with.
std::string DateText(const platform::CivilTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

// The sender's domain for the message id, or a stand-in when it has none usable.
std::string MessageIdDomain(const std::string& sender) {
  auto at = sender.rfind('@');
  std::string domain = at == std::string::npos ? "" : sender.substr(at + 1);
  for (char c : domain)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return "veltrane.local";
  return domain.empty() ? "veltrane.local" : domain;
}

// Closes the progress window on every way out.
struct WindowGuard {
  platform::ProgressWindow& window;
  ~WindowGuard() { window.Close(); }
};

// What the exchange has got to, seen in the commands libcurl sends.
struct Exchange {
  // Both pointers are borrowed; the window and the reader must live as long as the transfer that
  // uses this struct.
  platform::ProgressWindow* window = nullptr;
  MimeMessageReader* message = nullptr;
  bool authSent = false, mailFromSent = false, dataSent = false, dataStarted = false;
  std::string readError;
};

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto& x = *static_cast<Exchange*>(user);
  // Only the command word is looked at: a login line is never kept.
  std::string_view line(data, size);
  // rfind with position 0 tests only the start of the line, so the same word further along does
  // not count.
  if (line.rfind("AUTH ", 0) == 0) x.authSent = true;
  if (line.rfind("DATA", 0) == 0) x.dataSent = true;
  if (line.rfind("MAIL FROM:", 0) == 0 && !x.mailFromSent) {
    x.mailFromSent = true;
    x.window->Step(1);  // connected and logged in
  }
  return 0;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  if (!x.dataStarted) {
    x.dataStarted = true;
    x.window->Step(1);  // the server takes the message
  }
  // An exception must not pass through libcurl's C code. Its text is kept in readError, and the
  // abort code makes curl_easy_perform return an error, after which SendMailWithReason reports
  // that text.
  try {
    return x.message->Read(buffer, size * count);
  } catch (const std::exception& e) {
    x.readError = e.what();
    return CURL_READFUNC_ABORT;
  }
}

void InitCurl() {
  static std::once_flag once;
  // Several threads may send their first mail at once; call_once lets one of them initialise
  // libcurl while the others wait.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The server's URL from the host and port of the mail parameters; raises on a host or port libcurl refuses.
std::unique_ptr<CURLU, CurlDeleter> ServerUrl(const TVeltrane& vt) {
  std::string host = text::Trim(vt.Mail_SmtpHost);
  if (host.empty()) throw std::runtime_error("没有设置SMTP服务器");
  // A colon marks an IPv6 literal, which a URL needs in square brackets; a host already entered
  // with brackets is left alone.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, vt.Mail_UseSsl ? "smtps" : "smtp", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
    throw std::runtime_error("SMTP服务器名称无效: " + host);
  // Port 0 means the protocol's own (25, or 465 for TLS).
  if (vt.Mail_SmtpPort != 0 &&
      curl_url_set(url.get(), CURLUPART_PORT, std::to_string(vt.Mail_SmtpPort).c_str(), 0) != CURLUE_OK)
    throw std::runtime_error("SMTP服务器端口无效: " + std::to_string(vt.Mail_SmtpPort));
  return url;
}

std::string CaFile(TVeltrane& vt) {
  if (!vt.Mail_CaFile.empty()) return vt.Mail_CaFile;
  // An empty result leaves CURLOPT_CAINFO unset, so libcurl uses its default certificates.
  return vt.IniFileReady() ? vt.IniReadString("EMAIL", "CAFile") : std::string();
}

void RecordSendDate(TVeltrane& vt) {
  const std::string date = DateText(vt.Clock().Now());
  const std::string q = vt.SysStringQuote();
  std::string sql = "Update [邮件参数] set [系统提醒_最后发件日期]=" + TVeltrane::QuotedLiteral(date, q);
  if (vt.MultiUnitMode) sql += " Where [所属单位] = " + TVeltrane::QuotedLiteral(vt.CurrentUnit, q);
  if (!vt.SysConnection()) throw std::runtime_error("没有数据库连接,不能记录发件日期");
  vt.SysConnection()->Execute(sql);
  // Set last, so a failed update does not leave memory claiming a date the table lacks.
  // MarkReminderDay does the reverse and sets its mark before the update.
  vt.Mail_LastSendDate = date;
}

MailOutcome Failed(int code, std::string reason) { return {code, std::move(reason)}; }

}  // namespace

MailOutcome SendMailWithReason(TVeltrane& vt, const MailRequest& request, int pauseMs) {
  try {
    platform::ProgressOptions shown;
    shown.captions = {""};
    shown.form = "TfrmProgress";
    std::unique_ptr<platform::ProgressWindow> window = vt.Progress().Show(shown);
    // Declared after the window, so it is destroyed first and closes the window while the object
    // still exists.
    WindowGuard guard{*window};
    // A successful send makes six steps: start, handle created, options set, MAIL FROM sent, first
    // read of the message, and finished.
    window->SetRange(1, 6);
    window->SetCaption(1, kSendingText);
    window->Step(1);

    MailContent content;
    // The comparison is exact: any other spelling, such as "utf-8", selects gb2312.
    content.charset = vt.Mail_CharSet == "UTF-8" ? "UTF-8" : "gb2312";
    content.from = {vt.Mail_DisplayName, vt.Mail_SenderAddress};
    content.to = ParseAddressList(text::Trim(request.recipients));
    content.subject = request.subject;
    content.html = request.bodyMode == "网页模式" || request.bodyMode == "网页";
    // CR line ends show as HTML line breaks; a plain-text body keeps its line ends without them.
    content.body = TVeltrane::ReplaceText(request.body, "\r", "<br>", true);
    // With a plain-text body, "a\r\nb" became "a<br>\nb" above and ends as "a\nb". A "<br>" typed
    // in such a body is removed too.
    if (!content.html) content.body = TVeltrane::ReplaceText(content.body, "<br>", "", true);
    content.inlinePictures = request.inlinePictures;
    content.attachments = request.attachments;
    content.date = MailDate(vt.Clock().Now());
    // A GUID written with hyphens has 36 characters; starting at index 1 skips the character in
    // front of it.
    content.messageId = TVeltrane::NewGuidText().substr(1, 36) + "@" + MessageIdDomain(vt.Mail_SenderAddress);

    // A line break in a header text would let it write headers of its own.
    bool breaks = HasLineBreak(content.subject) || HasLineBreak(content.from.name) ||
                  HasLineBreak(content.from.address);
    for (const auto& a : content.to) breaks = breaks || HasLineBreak(a.name) || HasLineBreak(a.address);
    if (breaks) return Failed(kMailSendFailed, "邮件主题、地址或显示名称中含有换行符,不能发送");
    if (content.to.empty()) return Failed(kMailSendFailed, "没有收件人地址");
    MimeMessageReader message(content);

    InitCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Failed(kMailConnectFailed, "无法建立邮件连接");
    window->Step(1);

    std::unique_ptr<CURLU, CurlDeleter> url;
    // Caught here so that a bad host or port gets the connect code; the outer handler would report
    // it as a send failure.
    try {
      url = ServerUrl(vt);
    } catch (const std::exception& e) {
      return Failed(kMailConnectFailed, e.what());
    }
    std::unique_ptr<curl_slist, CurlDeleter> recipients;
    for (const auto& a : content.to) {
      curl_slist* more = curl_slist_append(recipients.get(), a.address.c_str());
      // When appending fails, the list built so far still belongs to recipients and is freed as
      // the exception leaves.
      if (!more) throw std::bad_alloc();
      if (!recipients) recipients.reset(more);  // appending keeps the head
    }
    Exchange exchange;
    exchange.window = window.get();
    exchange.message = &message;
    char errors[CURL_ERROR_SIZE] = "";
    CURL* h = curl.get();
    const std::string caFile = CaFile(vt);
    // libcurl copies the string options, but not the URL handle, the recipient list, the error
    // buffer or the callback data. Those must stay alive and unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Implicit TLS by the smtps scheme; otherwise STARTTLS whenever the server offers it.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(vt.Mail_UseSsl ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    // Only LOGIN is allowed, so if no AUTH command is seen later, the server did not offer that
    // method.
    if (vt.Mail_NeedLogin) {
      curl_easy_setopt(h, CURLOPT_USERNAME, vt.Mail_AccountName.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, vt.Mail_Password.c_str());
      curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, content.from.address.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    // Without the upload flag libcurl would not send a message but issue another SMTP command.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &exchange);
    // libcurl calls the debug function only in verbose mode. Without it the Exchange flags would
    // stay false, and a refused recipient would be reported as a failed connection.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An unreachable server fails within half a minute; a server that stops answering a command or taking
    // the message is given up after the request's silence.
    const long silence = request.silenceSeconds > 0 ? request.silenceSeconds : 60L;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, silence);
    // Gives up when the speed stays below 1 byte per second for the whole silence. There is no
    // limit on total time, so a large attachment on a slow line is not cut off while it moves.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, silence);
    window->Step(1);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
      // The buffer started empty, so a first character means libcurl wrote a specific message;
      // otherwise the general text for the code is used.
      std::string detail = errors[0] ? errors : curl_easy_strerror(rc);
      // The order of these tests matters. A read error comes first, since libcurl would only say
      // that a callback aborted. A wrong password fails before MAIL FROM and gets the connect
      // code; a refused recipient fails after it and reaches the last return.
      if (!exchange.readError.empty()) return Failed(kMailSendFailed, "发送邮件失败: " + exchange.readError);
      if (!exchange.mailFromSent) return Failed(kMailConnectFailed, "连接或登录邮件服务器失败: " + detail);
      // The server offered no LOGIN, so the exchange went on without one and was refused.
      if (vt.Mail_NeedLogin && !exchange.authSent)
        return Failed(kMailConnectFailed, "邮件服务器不接受 LOGIN 登录: " + detail);
      // Once the message was handed over the server may have taken it and only its answer be missing:
      // sending again could deliver it twice.
      if (rc == CURLE_OPERATION_TIMEDOUT && exchange.dataSent)
        return Failed(kMailSendFailed, "邮件服务器在 " + std::to_string(silence) +
                                           " 秒内没有应答,已放弃等待; 邮件可能已经送达,请先向收件人确认再决定是否重发: " +
                                           detail);
      return Failed(kMailSendFailed, "发送邮件失败: " + detail);
    }
    // Ending the session here keeps the server connection from staying open through the date
    // record and the pause.
    curl.reset();  // says QUIT

    // A failure here also returns kMailSendFailed although the mail has gone out; only the reason
    // text tells the two apart, so a caller that resends on the code alone would deliver it twice.
    if (request.recordSendDate) {
      try {
        RecordSendDate(vt);
      } catch (const std::exception& e) {
        return Failed(kMailSendFailed, std::string("邮件已发出,但记录发件日期失败: ") + e.what());
      }
    }
    // The calling thread waits here as well; failed sends return earlier and skip the pause.
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    window->Step(1);
    return {};
  } catch (const std::exception& e) {
    return Failed(kMailSendFailed, std::string("发送邮件失败: ") + e.what());
  }
}

int SendMail(TVeltrane& vt, const std::string& recipients, const std::string& subject,
             const std::string& body, const std::string& bodyMode,
             const std::vector<std::string>& attachments, const std::vector<std::string>& inlinePictures,
             bool recordSendDate) {
  // The values fill MailRequest in the order its fields are declared, so a field inserted among
  // them would shift the rest. silenceSeconds and pauseMs keep their defaults.
  return SendMailWithReason(
             vt, {recipients, subject, body, bodyMode, attachments, inlinePictures, recordSendDate})
      .code;
}

int SendMail(TVeltrane& vt, const std::string& recipients, const std::string& subject,
             const std::string& body, const std::string& bodyMode,
             const std::vector<std::string>& attachments, bool recordSendDate) {
  return SendMail(vt, recipients, subject, body, bodyMode, attachments, {}, recordSendDate);
}

}  // namespace vt::messaging
