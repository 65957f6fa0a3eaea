/*
 * Runs the two mail commands, one that sends a message and one that looks up a media type. Sending
 * goes from parsed words to a MailRequest, then to a started session whose component receives the
 * SMTP parameters, and last to SendMailWithReason. Wrong words and an unreadable body file are
 * rejected before the session starts. Results go to out; usage errors, failure reasons and
 * progress go to err, so a script can read out alone.
 */
#include "messaging/MailCli.h"

#include <fstream>
#include <iterator>

#include "framework/ServiceCli.h"
#include "messaging/MimeTypes.h"
#include "messaging/ParameterTables.h"
#include "messaging/SendMail.h"
#include "platform/Progress.h"
#include "text/Encoding.h"

namespace vt::messaging {

namespace {

const char kSendUsage[] =
    "用法: veltrane mail send --to ADDRS --subject TEXT (--body TEXT | --body-file FILE) [--mode MODE]\n"
    "                         [--attach FILE]... [--inline FILE]... [--record-date] [--ca-file FILE]\n"
    "                         --connection CONNSTR [--dialect D] [--ini FILE] [--unit NAME]\n"
    "按数据库 [邮件参数] 表和 INI 文件 [EMAIL] 节的邮件参数发送一封邮件,输出结果代码:\n"
    "0 已发送, 1 连接或登录邮件服务器失败(未发送), 2 发送失败; 退出码同结果代码。\n"
    "  --to           收件人地址,多个地址用 , 或 ; 分隔\n"
    "  --subject      邮件主题\n"
    "  --body         邮件正文; --body-file 从文件读正文(UTF-8 或 GBK)\n"
    "  --mode         \"网页模式\" 或 \"网页\": 正文是 HTML; 其他(默认): 纯文本\n"
    "  --attach       附件文件,可重复\n"
    "  --inline       正文中引用的图片(cid:文件名),可重复\n"
    "  --record-date  发送成功后把今天记为 [邮件参数] 的最后发件日期\n"
    "  --ca-file      用这个 PEM 证书文件验证邮件服务器(默认: 系统的受信任证书或 INI 的 [EMAIL] CAFile)\n"
    "  --connection   连接字符串; - 表示从标准输入读第一行\n"
    "  --dialect      access 或 sqlserver(默认按连接的 Provider)\n"
    "  --ini          组件的 INI 文件\n"
    "  --unit         多单位模式下的当前单位\n";

const char kMimeTypeUsage[] =
    "用法: veltrane mail mime-type EXT\n"
    "输出文件扩展名(如 .gif)对应的媒体类型;表中没有时输出空行。\n";

}  // namespace

int RunMailSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  framework::ArgReader reader(kSendUsage);
  framework::ServiceSession session(reader);
  MailRequest request;
  std::string body, bodyFile, caFile;
  reader.Value("--to", &request.recipients)
      .Value("--subject", &request.subject)
      .Value("--body", &body)
      .Value("--body-file", &bodyFile)
      .Value("--mode", &request.bodyMode)
      .Values("--attach", &request.attachments)
      .Values("--inline", &request.inlinePictures)
      .Flag("--record-date", &request.recordSendDate)
      .Value("--ca-file", &caFile);
  // A value from Parse is a finished exit status, so the command ends there; without one the
  // options are filled in and work goes on.
  if (auto done = reader.Parse(args, out, err)) return *done;
  // Trimming makes a recipient list of blanks count as missing.
  if (text::Trim(request.recipients).empty()) {
    err << "缺少 --to 收件人地址\n" << kSendUsage;
    return 1;
  }
  // The test is on content, so an empty --body beside --body-file is accepted. With neither given,
  // the message goes out with an empty body.
  if (!body.empty() && !bodyFile.empty()) {
    err << "--body 和 --body-file 只能给一个\n" << kSendUsage;
    return 1;
  }
  request.body = body;
  if (!bodyFile.empty()) {
    std::ifstream f(bodyFile, std::ios::binary);
    if (f) request.body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // An empty file passes this check and gives an empty body; only a failed open or a read error
    // stops the command.
    if (!f.is_open() || f.bad()) {
      err << "无法读取正文文件 " << bodyFile << "\n";
      return 1;
    }
    try {
      // UTF-8 is tried first and kept unchanged, which covers plain ASCII too. Only other bytes
      // are converted from GBK, and an exception there means the file is neither.
      if (!text::IsValidUtf8(request.body)) request.body = text::GbkToUtf8(request.body);
    } catch (const std::exception&) {
      err << "正文文件既不是 UTF-8 也不是 GBK 文本: " << bodyFile << "\n";
      return 1;
    }
  }
  // The progress line is written to err, which keeps it out of the result on out.
  platform::TerminalProgressWindows progress(err);
  try {
    framework::VeltranePorts ports;
    ports.progress = &progress;
    framework::TVeltrane& vt = session.Start(ports);
    LoadSmtpParameters(vt);
    // Applied after the parameters are loaded, so the option has the last word over Mail_CaFile.
    if (!caFile.empty()) vt.Mail_CaFile = caFile;
    // The terminal line stays on screen by itself: no pause before it closes.
    MailOutcome outcome = SendMailWithReason(vt, request, 0);
    // The code is printed for failures as well, and the same number becomes the exit status.
    out << outcome.code << "\n";
    if (outcome.code != kMailSent) err << outcome.reason << "\n";
    return outcome.code;
  } catch (const std::exception& e) {
    // An exception before the outcome leaves out empty, which tells this status 1 from a send that
    // returned code 1 and printed it.
    err << e.what() << "\n";
    return 1;
  }
}

int RunMailMimeTypeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  framework::ArgReader reader(kMimeTypeUsage);
  std::vector<std::string> words;
  // Exactly one word is asked for, which the use of words[0] below depends on.
  reader.Positional(&words, 1, 1);
  if (auto done = reader.Parse(args, out, err)) return *done;
  out << MimeTypeForExtension(words[0]) << "\n";
  // An unknown extension also ends with 0; the empty line is the only sign of it.
  return 0;
}

}  // namespace vt::messaging
