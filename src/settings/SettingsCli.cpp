/*
 * Offers two console commands on the component's settings that need no real window: one loads and
 * prints them, the other loads the window profile, can capture a new one, and shows the window it
 * gives. Each command binds its options to local variables on an ArgReader, so these hold the
 * user's values only once RunWithComponent has parsed. RunWithComponent then prepares a headless
 * application, starts the component on it and runs the command's lambda. Results go through
 * Printer as name=value lines on `out`, while warnings and errors go to `err`.
 */
#include "settings/SettingsCli.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "framework/ServiceCli.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "platform/Control.h"
#include "settings/SettingsLoader.h"

namespace vt::settings {
namespace {

using framework::TVeltrane;

// Appended to both usage texts, so a change to a shared option's description is made once.
const char kSharedOptions[] =
    "  --connection CONNSTR  工作数据库的连接字符串; - 表示从标准输入读第一行\n"
    "  --dialect D           access 或 sqlserver(默认按连接的提供程序)\n"
    "  --ini FILE            组件的 INI 文件\n"
    "  --operator NAME       操作员\n"
    "  --unit NAME           多单位模式, 当前单位\n";

const std::string kLoadUsage =
    std::string(
        "用法: veltrane settings load [--screen WxH] [--input-method NAME]... [共用选项]\n"
        "从 INI 文件和 [系统参数]、[邮件参数]、[短信参数] 载入全部设置, 每项设置输出一行 "
        "名称=值; 密码输出为 ***。\n"
        "缺少的 INI 键按默认值写回。\n"
        "  --screen WxH          屏幕大小(默认 1920x1080)\n"
        "  --input-method NAME   已安装的输入法(可重复; 默认为本机找到的)\n") +
    kSharedOptions;

const std::string kProfileUsage =
    std::string(
        "用法: veltrane settings window-profile --ini FILE [--screen WxH] [--capture STATE [--border "
        "STYLE]]\n"
        "载入窗口显示方案(还没有时写入默认方案: 最大化, 1000x800 位于 "
        "400,140)并输出它和它在屏幕上给出的窗口。\n"
        "  --screen WxH      屏幕大小(默认 1920x1080)\n"
        "  --capture STATE   先记下一个窗口的状态并写入 INI: maximized 或 WxH+L+T (如 1024x768+10+20)\n"
        "  --border STYLE    该窗口的边框: bsSizeable(默认)、bsSingle、bsSizeToolWin、bsDialog、bsNone 等;\n"
        "                    只有前三种窗口记下状态\n") +
    kSharedOptions;

// "1920x1080" → width and height, both positive.
bool ParseSize(const std::string& text, int& width, int& height) {
  // The extra %c catches trailing text: "1920x1080" fills two fields and passes, "1920x1080p"
  // fills three and "1920" only one, so both are refused. The outputs may already be overwritten
  // when the result is false.
  char tail = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 && height > 0;
}

// One line per value: a line break or backslash inside a text is written as \n, \r or \\.
std::string OneLine(const std::string& s) {
  // The backslash is doubled so that the output can be read back without doubt: a real line break
  // prints as \n, while the text C:\new prints as C:\\new.
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Keeps a reference to the stream, which must outlive the printer. Text escapes its value so that
// a setting cannot spread over several lines.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void Text(const char* name, const std::string& v) { out_ << name << "=" << OneLine(v) << "\n"; }
  // Shows whether a password is set, but neither its text nor its length: an empty one prints
  // nothing after the equals sign, any other prints three asterisks.
  void Secret(const char* name, const std::string& v) {
    out_ << name << "=" << (v.empty() ? "" : "***") << "\n";
  }
  void Int(const char* name, long long v) { out_ << name << "=" << v << "\n"; }
  void Bool(const char* name, bool v) { out_ << name << "=" << (v ? "true" : "false") << "\n"; }

 private:
  std::ostream& out_;
};

// Both commands print the profile through this function, so names and order stay the same in their
// output.
void PrintProfile(Printer& p, TVeltrane& v) {
  p.Bool("WinAutoMax", v.WinAutoMax);
  p.Int("WinWidth", v.WinWidth);
  p.Int("WinHeight", v.WinHeight);
  p.Int("WinLeft", v.WinLeft);
  p.Int("WinTop", v.WinTop);
  // Each row names a member of the component by pointer: a flag when `flag` is set, otherwise a
  // colour printed as a number. A row without a flag must have its colour pointer set, because it
  // is followed unchecked.
  for (const auto& k : TVeltrane::ShowParamKeys()) {
    if (k.flag)
      p.Bool(k.state, v.*k.flag);
    else
      p.Int(k.state, v.*k.colour);
  }
}

// The order of these calls is the order of the output lines. A new setting appears only when it
// gets a line here, under the name given as text.
void PrintLoaded(Printer& p, TVeltrane& v) {
  p.Text("DefaultImeName", v.DefaultImeName);
  p.Text("UnitNumber", v.UnitNumber);
  p.Text("MachineNumber", v.MachineNumber);
  p.Text("LocalNumber", v.LocalNumber);
  p.Int("DbBarSleepNum", v.DbBarSleepNum);
  p.Bool("BackupByCmd", v.BackupByCmd);
  p.Bool("RestoreByCmd", v.RestoreByCmd);
  p.Int("PayMonthOverMonths", v.PayMonthOverMonths);
  p.Int("PayMonthBeginDay", v.PayMonthBeginDay);
  p.Int("PayMonthClearDay", v.PayMonthClearDay);
  p.Text("MachineTag", v.MachineTag);
  p.Text("DefaultExcelFormat", v.DefaultExcelFormat);
  p.Bool("AutoArrangeDictionary", v.AutoArrangeDictionary);
  p.Bool("ShowBothDialectFormulas", v.ShowBothDialectFormulas);
  p.Bool("ShowGraphicMenu", v.ShowGraphicMenu);
  p.Bool("ShowToolBar", v.ShowToolBar);
  p.Bool("ShowStatusBar", v.ShowStatusBar);
  p.Bool("ShowDiagramWindow", v.ShowDiagramWindow);
  p.Bool("StartMaximized", v.StartMaximized);
  p.Bool("HideRemindersAtStart", v.HideRemindersAtStart);
  p.Int("SearchBarPosition", v.SearchBarPosition);
  p.Text("AceVersion", v.AceVersion);
  p.Bool("LinkModeNotInfoWindow", v.LinkModeNotInfoWindow);
  p.Int("FilterTreeWidth", v.FilterTreeWidth);
  p.Bool("FilterTreeVisible", v.FilterTreeVisible);
  p.Bool("HideToolCaptions", v.HideToolCaptions);
  p.Int("DataInfoWinHeight", v.DataInfoWinHeight);
  p.Int("DataListRowHeight", v.DataListRowHeight);
  p.Int("RememberTime", v.RememberTime);
  p.Bool("AutoSearch", v.AutoSearch);
  p.Int("DataOutMode", v.DataOutMode);
  p.Bool("AutoEmailOnRealTime", v.AutoEmailOnRealTime);
  p.Bool("AutoSmsOnRealTime", v.AutoSmsOnRealTime);
  p.Int("RealTimeInterval", v.RealTimeInterval);
  p.Text("LastEmailDate", v.LastEmailDate);
  p.Text("LastNoteDate", v.LastNoteDate);
  p.Text("LastLoginUserName", v.LastLoginUserName);
  p.Int("StatisticsMenuItemShowMode", v.StatisticsMenuItemShowMode);
  p.Bool("BackgroundDrawSizeType", v.BackgroundDrawSizeType);
  p.Int("BackgroundDrawMode", v.BackgroundDrawMode);
  p.Text("LastLoginDate", v.LastLoginDate);
  p.Text("PrintTemplatePath", v.PrintTemplatePath);
  PrintProfile(p, v);
  p.Bool("ShowLoginName", v.ShowLoginName);
  p.Text("Mail_SenderAddress", v.Mail_SenderAddress);
  p.Text("Mail_AccountName", v.Mail_AccountName);
  // Passwords have to go through Secret; Text would print them in full.
  p.Secret("Mail_Password", v.Mail_Password);
  p.Text("Mail_SmtpHost", v.Mail_SmtpHost);
  p.Text("Mail_DisplayName", v.Mail_DisplayName);
  p.Int("Mail_SmtpPort", v.Mail_SmtpPort);
  p.Bool("Mail_UseSsl", v.Mail_UseSsl);
  p.Bool("Mail_NeedLogin", v.Mail_NeedLogin);
  p.Text("Mail_LastSendDate", v.Mail_LastSendDate);
  p.Text("Mail_CharSet", v.Mail_CharSet);
  p.Int("Mail_SendMode", v.Mail_SendMode);
  p.Int("Mail_SendTimes", v.Mail_SendTimes);
  p.Text("Sms_GatewayAddresses", v.Sms_GatewayAddresses);
  p.Text("Sms_UserName", v.Sms_UserName);
  p.Secret("Sms_Password", v.Sms_Password);
  p.Text("Sms_ProxyMode", v.Sms_ProxyMode);
  p.Text("Sms_ProxyHost", v.Sms_ProxyHost);
  p.Text("Sms_ProxyPort", v.Sms_ProxyPort);
  p.Text("Sms_ProxyUser", v.Sms_ProxyUser);
  p.Secret("Sms_ProxyPassword", v.Sms_ProxyPassword);
  p.Text("Sms_LastSendDate", v.Sms_LastSendDate);
}

// Runs a service command: parses, builds the component on a headless application with the given screen
// and input methods, runs `body`; a raised error is the message on `err` and exit 1.
int RunWithComponent(framework::ArgReader& reader, framework::ServiceSession& session,
                     const std::string& screen, const std::vector<std::string>* inputMethods,
                     const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const std::function<void(TVeltrane&)>& body) {
  // Help or a usage error ends the command here, before an application or a component exists.
  if (auto code = reader.Parse(args, out, err)) return *code;
  platform::HeadlessApplication app;
  if (!screen.empty()) {
    platform::ScreenSize size;
    // A size that cannot be read ends the command before the component starts, so the settings are
    // not touched.
    if (!ParseSize(screen, size.width, size.height)) {
      err << "--screen 的值应为 宽x高, 如 1920x1080: " << screen << "\n" << reader.Usage();
      return 1;
    }
    app.SetScreen(size);
  }
  // The pointer is null for the window-profile command, which has no such option. With null or an
  // empty list the application keeps its own input methods.
  if (inputMethods && !inputMethods->empty()) app.SetInputMethods(*inputMethods);
  try {
    framework::VeltranePorts ports;
    ports.application = &app;
    // Covers the start as well as the body, so a failing connection and a mistyped --capture both
    // end as a message on `err` and exit code 1.
    body(session.Start(ports));
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int RunSettingsLoadCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  framework::ArgReader reader(kLoadUsage);
  framework::ServiceSession session(reader);
  std::string screen;
  std::vector<std::string> inputMethods;
  // The options must be registered before RunWithComponent is called, since parsing happens inside
  // it.
  reader.Value("--screen", &screen).Values("--input-method", &inputMethods);
  return RunWithComponent(reader, session, screen, &inputMethods, args, out, err, [&](TVeltrane& v) {
    // Messages from the loader become warnings on `err`, which leaves `out` with nothing but
    // setting lines. Printing starts only after the loader has returned.
    vt_Sys_GetDefineParam(v, [&](const std::string& message) { err << "警告: " << message << "\n"; });
    Printer p(out);
    PrintLoaded(p, v);
  });
}

int RunWindowProfileCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  framework::ArgReader reader(kProfileUsage);
  framework::ServiceSession session(reader);
  // The border starts with its default and is replaced only when --border is given.
  std::string screen, capture, border = "bsSizeable";
  reader.Value("--screen", &screen).Value("--capture", &capture).Value("--border", &border);
  return RunWithComponent(reader, session, screen, nullptr, args, out, err, [&](TVeltrane& v) {
    // Read the capture before anything is written, so a mistyped one changes nothing.
    auto form = platform::ControlNode::Form("TForm", "frmMain");
    // This form is a control in memory that plays the part of the captured window, described by
    // properties alone.
    form->With("BorderStyle", border).With("BorderIcons", "[biSystemMenu,biMinimize,biMaximize]");
    if (!capture.empty()) {
      int w = 0, h = 0, l = 0, t = 0;
      // %d reads a sign, so "1024x768+10+20" gives 1024, 768, 10 and 20, which are exactly four
      // fields. Left and top may be negative, as in "1024x768-5+20", but width and height must be
      // positive. Trailing text fills `tail`, makes five fields and is refused.
      char tail = 0;
      if (capture == "maximized")
        form->With("WindowState", "wsMaximized").With("Width", 0).With("Height", 0);
      else if (std::sscanf(capture.c_str(), "%dx%d%d%d%c", &w, &h, &l, &t, &tail) == 4 && w > 0 && h > 0)
        form->With("WindowState", "wsNormal")
            .With("Width", w)
            .With("Height", h)
            .With("Left", l)
            .With("Top", t);
      else
        throw std::runtime_error("--capture 的值应为 maximized 或 宽x高+左+上, 如 1024x768+10+20: " +
                                 capture);
    }
    // The stored profile is loaded first, so that the capture is applied on top of it and is not
    // overwritten by the load.
    v.vt_SYS_WIN_GetWinShowAbbInfo();
    if (!capture.empty()) {
      // The window's state goes into the component first and only then from there to the INI file;
      // the other way round, the old profile would be saved.
      v.vt_SYS_WIN_GetWinShowAbbInfoFromWinState(*form);
      v.vt_SYS_WIN_SetWinShowAbbInfo();
    }
    // Printing after the capture shows the profile now in force, not the one loaded.
    Printer p(out);
    PrintProfile(p, v);
    // The window the profile gives a sizeable main window on this screen.
    auto window = platform::ControlNode::Form("TForm", "frmWindow");
    window->With("BorderStyle", "bsSizeable").With("BorderIcons", "[biSystemMenu,biMinimize,biMaximize]");
    // Position and size start at zero, so the numbers printed below come from the profile and not
    // from this form.
    window->With("WindowState", "wsNormal").With("Left", 0).With("Top", 0).With("Width", 0).With("Height", 0);
    v.vt_SYS_Win_SetWinShowStateFromAbbInfo(*window);
    p.Text("WindowState", window->Property("WindowState").AsText());
    // Position and size are printed only for a normal window. The prefix gives WindowLeft,
    // WindowTop and so on, which keeps them apart from the profile's own WinLeft and WinTop.
    if (window->Property("WindowState").AsText() == "wsNormal")
      for (const char* name : {"Left", "Top", "Width", "Height"})
        p.Int((std::string("Window") + name).c_str(), window->Property(name).AsInt());
  });
}

}  // namespace vt::settings
