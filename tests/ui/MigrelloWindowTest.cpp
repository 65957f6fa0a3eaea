// The conversion tool's main window on the offscreen platform: its controls, the program list, the browse
// buttons and the checks of the handlers with their messages and focus changes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <filesystem>
#include <fstream>
#include <memory>

#include "QtEnvironment.h"
#include "TestDir.h"
#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "text/Encoding.h"
#include "tool/ConnectionStrings.h"
#include "tool/Migrello.h"
#include "tool/Report.h"
#include "ui/MigrelloDlg.h"
#include "ui/QtControl.h"
#include "ui/QtPorts.h"

namespace fs = std::filesystem;
using vt::platform::RecordingDialogs;
using vt::ui::TfrmMigrello;
using Kind = vt::platform::RecordingDialogs::Kind;

namespace {

// Registered during static initialisation so that GoogleTest, which then owns the environment,
// sets it up before the first window test.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new qt_test::QtEnvironment("ui_migrello_test"));

// Every message box with the control that had the focus when it came up, so that the order of messages and
// focus changes can be read back: a message's focus change shows up at the next message (or at the end).
class FocusRecordingDialogs : public RecordingDialogs {
 public:
  // The overrides log before calling the base class, so the focus noted is the one in force as the
  // box comes up. Each message is thus kept twice: shortened in events, and in full by the base
  // class for Texts().
  void Error(const std::string& text) override {
    Log("error", text);
    RecordingDialogs::Error(text);
  }
  void Information(const std::string& text) override {
    Log("info", text);
    RecordingDialogs::Information(text);
  }
  bool Confirm(const std::string& text) override {
    Log("confirm", text);
    return RecordingDialogs::Confirm(text);
  }
  // A focus change is written ahead of the message that reveals it. Error A, a move to Edit1, then
  // error B read back as "error A", "focus Edit1", "error B". A move to the control that already
  // has the focus leaves no entry.
  void Log(const std::string& kind, const std::string& text) {
    QWidget* f = QApplication::focusWidget();
    std::string focus = f ? f->objectName().toStdString() : "";
    if (focus != lastFocus_) events.push_back("focus " + focus);
    lastFocus_ = focus;
    // The fixed message only; the engine's cause under it is checked where it matters.
    events.push_back(kind + " " + text.substr(0, text.find('\n')));
  }
  // The events so far plus the focus now.
  std::vector<std::string> Events() {
    // The marker makes Log note a focus change that no message has followed yet. It is then
    // dropped from the copy and from the stored list, while the focus entry stays in both, so a
    // second call adds nothing.
    Log("end", "");
    auto out = events;
    out.pop_back();
    events.pop_back();
    return out;
  }
  // Clear() comes from the base class and does not empty this list; a test that wants both records
  // fresh has to clear both.
  std::vector<std::string> events;

 private:
  // Survives events.clear(). Calling Events() just before clearing brings it up to date; otherwise
  // an old focus change would turn up in front of the next message.
  std::string lastFocus_;
};

// Counts the pauses of a long loop and runs what a test wants to happen meanwhile (a click, say).
class HookedEventPump : public vt::platform::EventPump {
 public:
  // The hook runs inside the caller's loop and on its thread, so whatever it clicks or calls
  // re-enters the window in the middle of a run.
  void ProcessMessages() override {
    ++count;
    if (hook) hook();
  }
  int count = 0;
  // A hook that captures a test's locals by reference must be reset before they go out of scope.
  std::function<void()> hook;
};

// A folder laid out like the executable's: param/Migrello.ini, and the embedded servers under servers/.
class Window : public ::testing::Test {
 protected:
  // The engine settings are a process-wide default, so they are put in place before a test opens a
  // connection or a window, with the server root inside this test's own folder.
  Window() {
    dir_ = vt_test::FreshTestDir("ui_migrello");
    fs::create_directories(dir_ / "param");
    fs::create_directories(dir_ / "servers");
    settings_ = std::make_shared<vt::db::EngineSettings>();
    settings_->sqlServerRoot = (dir_ / "servers").string();
    vt::db::SetDefaultEngineSettings(settings_);
  }
  ~Window() override {
    // Taking the default back keeps the next test from finding servers under a deleted folder.
    vt::db::SetDefaultEngineSettings(nullptr);
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, which matters in a
    // destructor.
    fs::remove_all(dir_, ec);
  }

  // The settings file in GBK, as the Windows suite writes it.
  void WriteIni(const std::string& utf8) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window can read it. Binary mode keeps the \r\n of the literals as written.
    std::ofstream(dir_ / "param" / "Migrello.ini", std::ios::binary) << vt::text::Utf8ToGbk(utf8);
  }
  // ownProgress: the window shows its own TfrmDataProgress instead of recording.
  std::unique_ptr<TfrmMigrello> Open(bool ownProgress = false) {
    // The ports point at members of the fixture. The window is returned to a local of the test, so
    // it is destroyed before them.
    vt::ui::MigrelloWindowPorts ports;
    ports.dialogs = &dialogs_;
    ports.progress = ownProgress ? nullptr : &progress_;
    ports.events = &events_;
    auto w = std::make_unique<TfrmMigrello>(dir_.string(), ports);
    w->show();
    // focusWidget() reports a control only while its window is active, so without the activation
    // and the event round after it the focus entries would be missing or late.
    QApplication::setActiveWindow(w.get());
    w->activateWindow();
    QApplication::processEvents();
    // Events() is called for its side effect, recording the starting focus. Only the shortened log
    // is emptied afterwards; messages shown while the window was being created can still be read
    // through Texts().
    dialogs_.Events();  // from here on, only what the test does
    dialogs_.events.clear();
    return w;
  }
  // Names are numbered from 1, as is LISTINDEX, so 2 selects 客户管理 with VT_KH. The blanks around
  // the first pair are there to be trimmed. The text ends in a line break so that tests can append
  // keys or sections.
  static constexpr const char* kThreePrograms =
      "[SOFTWARELIST]\r\nLISTNUM=3\r\nLISTINDEX=2\r\nSOFTNAME1=  人事管理  \r\nSQLDATANAME1= VT_RS \r\n"
      "SOFTNAME2=客户管理\r\nSQLDATANAME2=VT_KH\r\nSOFTNAME3=档案管理\r\nSQLDATANAME3=VT_DA\r\n";

  fs::path dir_;
  std::shared_ptr<vt::db::EngineSettings> settings_;
  FocusRecordingDialogs dialogs_;
  vt::platform::RecordingProgressWindows progress_;
  HookedEventPump events_;

  // The embedded server "(local)" with the given program databases.
  void Server(std::initializer_list<const char*> databases) {
    // Creates the server's files first, then adds each database with a CREATE DATABASE sent
    // through the same connection string as the connection test. An empty list gives a server with
    // no program database.
    vt::db::engines::CreateSqlServer(settings_->sqlServerRoot, "(local)");
    for (const char* d : databases) {
      vt::db::Connection master;
      master.SetConnectionString(vt::tool::TestConnectionString(Local()));
      master.Execute(std::string("CREATE DATABASE [") + d + "]");
    }
  }
  static vt::tool::SqlServerLogin Local() {
    vt::tool::SqlServerLogin l;
    l.server = "(local)";
    return l;
  }
  // With create false the file must already be there. The password argument "NULL" opens a file
  // made with an empty password, and it is also the text the window holds when the settings name
  // no password.
  std::unique_ptr<vt::db::Connection> Access(const std::string& file, bool create) {
    const std::string path = (dir_ / file).string();
    if (create) vt::db::engines::CreateAccessDatabase(path, "");
    auto c = std::make_unique<vt::db::Connection>();
    c->SetConnectionString(vt::tool::AccessConnectionString(path, "NULL"));
    return c;
  }
  // Setting the string does not check that the database exists; that shows only when the
  // connection is opened or used.
  static std::unique_ptr<vt::db::Connection> Database(const std::string& name) {
    auto c = std::make_unique<vt::db::Connection>();
    c->SetConnectionString(vt::tool::WorkConnectionString(Local(), name));
    return c;
  }
  // Returns the first field of every row as text, in the order the query delivers them, so a
  // comparison of several rows needs an ORDER BY.
  static std::vector<std::string> Column(vt::db::Connection& c, const std::string& sql) {
    vt::db::Query q(c);
    q.SetSql(sql);
    q.Open();
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next()) out.push_back(q.FieldAt(0).AsString());
    return out;
  }
};

TEST_F(Window, HasEveryControlWithItsTextKindAndInitialState) {
  WriteIni(kThreePrograms);
  auto w = Open();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(w->windowTitle().toStdString().rfind("Veltrane数据库转换工具：", 0), 0u);
  EXPECT_EQ(w->size(), QSize(486, 366));
  // Equal minimum and maximum sizes mean that the operator cannot resize the window.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  vt::ui::QtControl form(w.get());
  EXPECT_EQ(form.Property("BorderStyle").AsText(), "bsSingle");
  EXPECT_EQ(form.Property("BorderIcons").AsText(), "[biSystemMenu]");

  struct Expect {
    const char* name;
    const char* qtClass;
    const char* text;  // nullptr: not checked
  };
  const Expect controls[] = {
      {"Panel1", "QFrame", nullptr},
      {"GroupBox2", "QGroupBox", nullptr},
      {"Label1", "QLabel", "软件名称："},
      {"ComboBox1", "QComboBox", nullptr},
      {"BitBtn1", "QPushButton", "退 出(&E)"},
      {"PageControl1", "QTabWidget", nullptr},
      {"GroupBox1", "QGroupBox", nullptr},
      {"Label3", "QLabel", ">>数据源：Access"},
      {"Label2", "QLabel", "所在位置："},
      {"Edit1", "QLineEdit", ""},
      {"SpeedButton1", "QToolButton", nullptr},
      {"Bevel1", "QFrame", nullptr},
      {"Label4", "QLabel", ">>导入目的：SqlServer"},
      {"Label5", "QLabel", "服务器名称或IP："},
      {"CB1", "QComboBox", "(local)"},
      {"Label6", "QLabel", "登录的安全模式："},
      {"R1_01", "QRadioButton", "使用 Windows NT 系统集成安全设置"},
      {"R1_02", "QRadioButton", "使用指定用户名称和密码"},
      {"Label7", "QLabel", "用户名称："},
      {"E1_01", "QLineEdit", "sa"},
      {"Label8", "QLabel", "密\u3000\u3000码："},
      {"E1_02", "QLineEdit", ""},
      {"Sysset_B2", "QPushButton", "测试连接"},
      {"BitBtn4", "QPushButton", "格式化导入目的数据库(&F)"},
      {"BitBtn2", "QPushButton", "导 入(&E)"},
      {"Image1", "QLabel", nullptr},
      {"Bevel2", "QFrame", nullptr},
      {"GroupBox3", "QGroupBox", nullptr},
      {"Label11", "QLabel", ">>数据源：SqlServer"},
      {"Label12", "QLabel", "服务器名称或IP："},
      {"CB2", "QComboBox", "(local)"},
      {"Label13", "QLabel", "登录的安全模式："},
      {"R2_01", "QRadioButton", "使用 Windows NT 系统集成安全设置"},
      {"R2_02", "QRadioButton", "使用指定用户名称和密码"},
      {"Label14", "QLabel", "用户名称："},
      {"E2_01", "QLineEdit", "sa"},
      {"Label15", "QLabel", "密\u3000\u3000码："},
      {"E2_02", "QLineEdit", ""},
      {"Button1", "QPushButton", "测试连接"},
      {"Label9", "QLabel", ">>导入目的：Access"},
      {"Label10", "QLabel", "所在位置："},
      {"Edit2", "QLineEdit", ""},
      {"SpeedButton2", "QToolButton", nullptr},
      {"BitBtn5", "QPushButton", "格式化导入目的数据库(&F)"},
      {"BitBtn3", "QPushButton", "导 入(&E)"},
      {"Image2", "QLabel", nullptr},
      {"Bevel3", "QFrame", nullptr},
      {"Bevel4", "QFrame", nullptr},
      {"Image3", "QLabel", nullptr},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    // Looked up by object name, so renaming a control fails here even if its member keeps its
    // name.
    auto* widget = w->findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr);
    // The class name comes from the meta object, so replacing a control with a subclass that has
    // its own Q_OBJECT fails as well.
    EXPECT_STREQ(widget->metaObject()->className(), c.qtClass);
    if (!c.text) continue;
    QString text;
    // At most one of these casts succeeds for a given control. A control of another kind leaves
    // the text empty, which is why panels and frames carry nullptr in the table.
    if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) text = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
    if (auto* cb = qobject_cast<QComboBox*>(widget)) text = cb->currentText();
    EXPECT_EQ(text.toStdString(), c.text);
  }
  for (const char* image : {"Image1", "Image2", "Image3"})
    EXPECT_FALSE(w->findChild<QLabel*>(image)->pixmap().isNull()) << image;

  // Pages: opens on the second, the third hidden.
  EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet2);
  EXPECT_EQ(w->PageControl1->tabText(0).toStdString(), "【Access 导入 SqlServer】 ");
  EXPECT_EQ(w->PageControl1->tabText(1).toStdString(), "【SqlServer 导入 Access】");
  EXPECT_EQ(w->PageControl1->tabText(2).toStdString(), "【关于】");
  EXPECT_TRUE(w->PageControl1->isTabVisible(0));
  EXPECT_FALSE(w->PageControl1->isTabVisible(2));
  // The hidden page still owns its picture, so Image3 is loaded and found above although it cannot
  // be seen.
  EXPECT_TRUE(w->TabSheet3->isAncestorOf(w->Image3));

  // Initial states.
  EXPECT_TRUE(w->R1_01->isChecked());
  EXPECT_FALSE(w->R1_02->isChecked());
  EXPECT_TRUE(w->R2_01->isChecked());
  EXPECT_FALSE(w->ComboBox1->isEditable());
  EXPECT_TRUE(w->CB1->isEditable());
  EXPECT_TRUE(w->CB2->isEditable());
  EXPECT_TRUE(w->Edit1->isReadOnly());
  EXPECT_TRUE(w->Edit2->isReadOnly());
  for (QLineEdit* p : {w->E1_02, w->E2_02}) {
    EXPECT_EQ(p->echoMode(), QLineEdit::Password);
    EXPECT_EQ(vt::ui::QtControl(p).Property("PasswordChar").AsText(), "*");
    // The style is asked with the box itself as the widget, because the masking character is a
    // matter of style rather than of echo mode.
    EXPECT_EQ(p->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, p), '*');
  }
  // The appearance service ran when the window was created: password boxes take no input method.
  EXPECT_FALSE(w->E1_02->testAttribute(Qt::WA_InputMethodEnabled));

  // Chinese text is drawn with a face that has the glyphs.
  EXPECT_TRUE(QFontMetrics(w->Label1->font()).inFont(QChar(0x8F6F)));  // 软
  fs::path shot = dir_ / "migrello.png";
  EXPECT_TRUE(w->grab().save(QString::fromStdString(shot.string())));
}

TEST_F(Window, ProgramListFromTheSettingsFile) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> programs;
    int current;
    std::string password;
  };
  // The combo box counts from 0 and the file from 1: LISTINDEX 2 becomes index 1, and 0 becomes
  // -1, which is Qt's value for no selection.
  const Case cases[] = {
      {"blanks trimmed, LISTINDEX 2 selects the second", kThreePrograms + std::string("[DATABASE]\r\nACCESSPWD= pw \r\n"),
       {"人事管理", "客户管理", "档案管理"}, 1, "pw"},
      {"LISTNUM missing gives an empty list", "[SOFTWARELIST]\r\nLISTINDEX=1\r\nSOFTNAME1=A\r\n", {}, -1, "NULL"},
      {"LISTINDEX 0 selects none", "[SOFTWARELIST]\r\nLISTNUM=2\r\nLISTINDEX=0\r\nSOFTNAME1=A\r\nSOFTNAME2=B\r\n",
       {"A", "B"}, -1, "NULL"},
      {"missing names read NULL", "[SOFTWARELIST]\r\nLISTNUM=2\r\nLISTINDEX=1\r\nSOFTNAME1=A\r\n", {"A", "NULL"}, 0,
       "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has to be rewritten before Open(), because the list is read while the window is
    // being created.
    WriteIni(c.ini);
    auto w = Open();
    std::vector<std::string> items;
    for (int i = 0; i < w->ComboBox1->count(); ++i) items.push_back(w->ComboBox1->itemText(i).toStdString());
    EXPECT_EQ(items, c.programs);
    EXPECT_EQ(w->ComboBox1->currentIndex(), c.current);
    EXPECT_EQ(w->Controller().ProgramNames(), c.programs);
    // A program without an SQLDATANAME still takes a place in the list, so that both lists can be
    // read with the same index.
    EXPECT_EQ(w->Controller().SqlDatabaseNames().size(), c.programs.size());
    EXPECT_EQ(w->Controller().AccessPasswordText(), c.password);
    // Messages are not cleared between cases, so an error in any earlier case would show here too.
    // Incomplete settings are accepted silently.
    EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());
  }
  // The database names are trimmed and belong to the items in order.
  WriteIni(kThreePrograms);
  auto w = Open();
  EXPECT_EQ(w->Controller().SqlDatabaseNames(), (std::vector<std::string>{"VT_RS", "VT_KH", "VT_DA"}));
}

// The application title captions the message boxes; it is not Qt's display name, which X11 would append to
// the main window's own caption ("Veltrane数据库转换工具：… — Veltrane数据库转换工具").
TEST_F(Window, TheApplicationTitleIsNotAppendedToWindowTitles) {
  vt::ui::QtApplication application;
  application.SetTitle(vt::tool::kTitle);
  EXPECT_EQ(application.Title(), vt::tool::kTitle);
  // Had the title been stored as the display name, Qt would add it to captions on some platforms;
  // the two must stay separate.
  EXPECT_NE(QGuiApplication::applicationDisplayName().toStdString(), vt::tool::kTitle);
  auto w = Open();
  EXPECT_EQ(w->windowTitle().toStdString(), "Veltrane数据库转换工具：www.veltrane.com");
}

TEST_F(Window, MissingSettingsFileShowsTheReaderErrorAndWhereItLooked) {
  auto w = Open();
  // This message appears while the window is being created, before the test has it in hand.
  // Comparing the whole list also shows that it appears once.
  EXPECT_EQ(dialogs_.Texts(Kind::Error),
            std::vector<std::string>{"INI文件不存在,请先指定要访问的INI文件\n查找的位置: " +
                                     (dir_ / "param" / "Migrello.ini").string()});
  EXPECT_EQ(w->ComboBox1->count(), 0);
}

TEST_F(Window, BrowseButtonsFillThePathBoxes) {
  WriteIni(kThreePrograms);
  auto w = Open();
  // The blanks around the path stand for a sloppy answer: the box must receive the trimmed path.
  dialogs_.AnswerOpenFile("  /data/人事.mdb  ");
  w->SpeedButton1->click();
  EXPECT_EQ(w->Edit1->text().toStdString(), "/data/人事.mdb");
  dialogs_.AnswerOpenFile("/data/backup.vtbak");
  w->SpeedButton2->click();
  EXPECT_EQ(w->Edit2->text().toStdString(), "/data/backup.vtbak");
  // A cancelled dialog gives no file name, and the box must then keep its earlier path instead of
  // being emptied.
  dialogs_.AnswerOpenFile(std::nullopt);  // cancelled
  w->SpeedButton1->click();
  EXPECT_EQ(w->Edit1->text().toStdString(), "/data/人事.mdb");
  // Three entries because the cancelled dialog was shown as well; both buttons use the same title.
  EXPECT_EQ(dialogs_.Texts(Kind::OpenFile), std::vector<std::string>(3, "Access 数据库文件所在位置"));
  EXPECT_STREQ(vt::tool::kOpenFilter, "Access 数据库文件|*.mdb|Access数据库备份|*.vtbak");
}

// Without a program, or with a program whose database name is blank (which would reach the login's default
// database, master), nothing that needs the database connects. Formatting the Access file needs none.
TEST_F(Window, WithoutAProgramDatabaseNothingIsConnected) {
  // The first case has a database name but no selected program, the second a selected program
  // whose database name is only blanks. Each has its own message.
  struct Case {
    const char* ini;
    const char* says;
  } cases[] = {
      {"[SOFTWARELIST]\r\nLISTNUM=1\r\nLISTINDEX=0\r\nSOFTNAME1=A\r\nSQLDATANAME1=A\r\n", vt::tool::kNoProgram},
      {"[SOFTWARELIST]\r\nLISTNUM=1\r\nLISTINDEX=1\r\nSOFTNAME1=A\r\nSQLDATANAME1=  \r\n", vt::tool::kNoDatabase},
  };
  // The server does exist, so an attempt to connect could succeed. Empty connection strings below
  // therefore mean that no attempt was made, not that one failed.
  Server({});
  Access("dst.mdb", true)->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
  for (const Case& c : cases) {
    WriteIni(c.ini);
    auto w = Open();
    for (QPushButton* b : {w->BitBtn2, w->BitBtn3, w->BitBtn4}) {
      SCOPED_TRACE(b->objectName().toStdString() + " " + c.says);
      // The previous button left the focus on ComboBox1. Without moving it away, the next "focus
      // ComboBox1" would be no change and would not be logged.
      w->E1_01->setFocus();
      dialogs_.Events();
      dialogs_.events.clear();
      // Yes is prepared for the format button, yet no confirm entry is expected: the missing
      // program is reported before the question is asked.
      dialogs_.AnswerConfirm(true);
      b->click();
      EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{"error " + std::string(c.says), "focus ComboBox1"}));
      EXPECT_EQ(w->Controller().AccessCon.ConnectionString(), "");
      EXPECT_EQ(w->Controller().SqlServerCon.ConnectionString(), "");
    }
    dialogs_.Clear();
    dialogs_.AnswerOpenFile((dir_ / "dst.mdb").string());
    w->SpeedButton2->click();
    dialogs_.AnswerConfirm(true);
    // The same window, still without a usable program, formats the Access file, since that needs
    // nothing but the path.
    w->BitBtn5->click();
    EXPECT_EQ(dialogs_.Texts(Kind::Information), std::vector<std::string>{"数据格式化完成"}) << c.says;
    dialogs_.Clear();
  }
}

TEST_F(Window, ConnectionTestOnAServerThatIsNotThere) {
  WriteIni(kThreePrograms);
  auto w = Open();
  // Only CB1 gets a bad name. Button1 reads the other page, where "(local)" still stands, and that
  // fails too because this test never creates a server.
  w->CB1->setEditText("nosuchserver");
  w->Sysset_B2->click();
  w->Button1->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Error),
            std::vector<std::string>(2, "初始化提供者时发生错误,测试连接失败"));
}

// Every check of a transfer fails: each shows its message and moves the focus, and the handler still goes
// on to the transfer, which fails for want of connections.
TEST_F(Window, FailedChecksDoNotEndTheTransfer) {
  WriteIni(kThreePrograms);
  auto w = Open();
  w->CB1->setEditText("nosuchserver");
  w->BitBtn2->click();
  // With Edit1 empty, both path checks speak. The second one adds no focus entry because Edit1 has
  // the focus already. The focus then swings to CB1, back to Edit1 and to CB1 again as the server
  // check and the two connection attempts fail in turn.
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{
                                   "error ACCESS数据库文件的所在位置不能为空,请指定位置",
                                   "focus Edit1",
                                   "error ACCESS数据库文件的所在路径有误,找不到该数据库文件",
                                   std::string("error ") + vt::tool::kServerUnreachable,
                                   "focus CB1",
                                   "error ACCESS数据库连接有误!!",
                                   "focus Edit1",
                                   "error SqlServer数据库服务器连接有误!!",
                                   "focus CB1",
                                   "error 导入失败",
                               }));
  // The window opened on TabSheet2, so the click also brought the first page to the front; a
  // control on a hidden page could not have held the focus reported above.
  EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet1);

  // Direction 2 tests the server first, then the path.
  dialogs_.events.clear();
  w->CB2->setEditText("nosuchserver");
  w->Edit2->setText("/no/such/file.mdb");
  w->BitBtn3->click();
  // Edit2 holds a path this time, so the message about an empty one is absent. The failed Access
  // connection shows no focus entry after it because the path check has already moved the focus to
  // Edit2.
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{
                                   std::string("error ") + vt::tool::kServerUnreachable,
                                   "focus CB2",
                                   "error ACCESS数据库文件的所在路径有误,找不到该数据库文件",
                                   "focus Edit2",
                                   "error ACCESS数据库连接有误!!",
                                   "error SqlServer数据库服务器连接有误!!",
                                   "focus CB2",
                                   "error 导入失败",
                               }));
  // The whole name is selected along with the focus, so that typing replaces it.
  EXPECT_EQ(w->CB2->lineEdit()->selectedText(), w->CB2->currentText());
}

TEST_F(Window, FullTransferInEachDirection) {
  // Text columns as nvarchar: 丙ä arrives whole.
  WriteIni(kThreePrograms + std::string("[Options]\r\nUnicodeText=1\r\n"));
  Server({"VT_KH"});
  {
    // The block closes this connection before the window opens the same file for the transfer.
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [客户] ([ID] Counter PRIMARY KEY, [名称] Text(20), [余额] Currency, [AddDateTime] DateTime)");
    // A view whose table is gone: its field kinds cannot be read, and the table fails.
    a->Execute("CREATE TABLE [Gone] ([Name] Text(20))");
    a->Execute("CREATE VIEW [Broken] AS SELECT [Name] FROM [Gone]");
    a->Execute("DROP TABLE [Gone]");
    // Three rows, each with balance 10; the last name has a letter outside GBK's Chinese range, to
    // be followed through both directions.
    for (const char* n : {"甲", "乙", "丙ä"})
      a->Execute(std::string("INSERT INTO [客户] ([名称], [余额]) VALUES ('") + n + "', 10)");
  }
  auto w = Open();
  // LISTINDEX=2 makes VT_KH the target. Everything below relies on that, hence an assertion that
  // stops the test.
  ASSERT_EQ(w->ComboBox1->currentIndex(), 1);  // VT_KH

  // While the run goes on, starting another is refused.
  std::vector<bool> enabled;
  // Runs at each pause of the transfer. It first notes whether any action button is enabled, then
  // tries to start other work and to close the window.
  events_.hook = [&] {
    enabled.push_back(w->BitBtn2->isEnabled() || w->BitBtn3->isEnabled() || w->BitBtn4->isEnabled() ||
                      w->BitBtn5->isEnabled() || w->Sysset_B2->isEnabled() || w->Button1->isEnabled());
    w->BitBtn3->click();
    // Called on the controller directly, past the disabled buttons: a click on a disabled button
    // does nothing by itself, so only these calls test the refusal in the handlers.
    w->Controller().BitBtn5Click();
    w->Controller().Sysset_B2Click();
    w->close();  // refused while the run goes on
  };
  dialogs_.AnswerOpenFile((dir_ / "src.mdb").string());
  w->SpeedButton1->click();
  w->BitBtn2->click();
  // The hook refers to locals of this test and would otherwise also fire during the second
  // transfer further down.
  events_.hook = nullptr;
  // Exactly one message: none of the nested attempts got as far as reporting a result or asking a
  // question.
  EXPECT_EQ(dialogs_.Texts(Kind::Information), std::vector<std::string>{"导入完成"});
  EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());
  EXPECT_TRUE(dialogs_.Texts(Kind::Confirm).empty());
  // Without at least one pause the count of enabled buttons would be 0 for the wrong reason.
  ASSERT_FALSE(enabled.empty());
  EXPECT_EQ(std::count(enabled.begin(), enabled.end(), true), 0);
  EXPECT_TRUE(w->BitBtn2->isEnabled());
  // The close requested in the middle of the run was refused, not put off until its end.
  EXPECT_TRUE(w->isVisible());
  auto kh = Database("VT_KH");
  EXPECT_EQ(Column(*kh, "select [名称] from [客户] order by [ID]"), (std::vector<std::string>{"甲", "乙", "丙ä"}));
  ASSERT_EQ(progress_.windows().size(), 1u);
  EXPECT_FALSE(progress_.windows()[0]->showing);

  // The failed table is kept on the window and shown to the operator, one row per table.
  EXPECT_EQ(w->Controller().FailedTables(), std::vector<std::string>{"Broken"});
  EXPECT_TRUE(w->ReportText().contains("Broken"));
  ASSERT_NE(w->ReportWindow(), nullptr);
  EXPECT_TRUE(w->ReportWindow()->isVisible());
  QTableWidget* table = w->ReportTable();
  ASSERT_EQ(table->columnCount(), 7);
  EXPECT_EQ(table->horizontalHeaderItem(5)->text().toStdString(), "改变的值");
  EXPECT_EQ(table->horizontalHeaderItem(6)->text().toStdString(), "原因");
  std::vector<std::string> shownRows;
  for (int r = 0; r < table->rowCount(); ++r) {
    // The first six columns are compared exactly. The reason is engine text, so only its presence
    // is noted, as "…".
    std::string row;
    for (int c = 0; c < 6; ++c) row += table->item(r, c)->text().toStdString() + "|";
    shownRows.push_back(row + (table->item(r, 6)->text().isEmpty() ? "" : "…"));
  }
  // 客户 was read and written in full, 3 of 3, and has no reason; Broken has zeros throughout and a
  // reason.
  EXPECT_EQ(shownRows, (std::vector<std::string>{"客户|3|3|0|0|0|", "Broken|0|0|0|0|0|…"}));
  // Saved as a UTF-8 CSV file, the same file `veltrane convert --report` writes.
  const std::string csv = (dir_ / "报告.csv").string();
  dialogs_.AnswerOpenFile(csv);
  // The file name comes from the answer prepared for the open dialog, which the recorder uses for
  // save dialogs too.
  w->ReportSave()->click();
  EXPECT_EQ(dialogs_.Texts(Kind::SaveFile), std::vector<std::string>{"保存导入报告"});
  std::ifstream saved(csv, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // Read in binary mode, so the byte order mark and the \r\n line ends take part in the
  // comparison.
  EXPECT_EQ(bytes, vt::tool::ReportCsv(w->Controller().LastReport()));
  // A prefix comparison that stops just before Broken's reason, whose wording belongs to the
  // engine.
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF数据表,读取,导入,取消,未写入的值,改变的值,原因\r\n客户,3,3,0,0,0,\r\nBroken,0,0,0,0,0,", 0),
            0u)
      << bytes;

  // And back into an empty Access file.
  Access("dst.mdb", true);
  // Drops the first run's messages, so that the checks below see those of the way back alone.
  dialogs_.Clear();
  dialogs_.AnswerOpenFile((dir_ / "dst.mdb").string());
  w->SpeedButton2->click();
  w->BitBtn3->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Information), std::vector<std::string>{"导入完成"});
  EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());
  auto dst = Access("dst.mdb", false);
  EXPECT_EQ(Column(*dst, "select [名称] from [客户] order by [ID]"), (std::vector<std::string>{"甲", "乙", "丙ä"}));
  EXPECT_EQ(Column(*dst, "select [余额] from [客户] where [ID] = 1"), std::vector<std::string>{"10"});
  // The second run replaces the first run's report. Broken never reached VT_KH, so nothing fails
  // on the way back and the report text is empty again.
  EXPECT_TRUE(w->Controller().FailedTables().empty());
  EXPECT_TRUE(w->ReportText().isEmpty());
}

TEST_F(Window, FormatTheSqlServerTarget) {
  // The fourth name lies beyond LISTNUM=3, so it does not become a program.
  WriteIni(kThreePrograms + std::string("SOFTNAME4=x\r\n"));
  Server({"VT_KH"});
  Database("VT_KH")->Execute("CREATE TABLE [T] ([ID] int IDENTITY NOT NULL PRIMARY KEY, [N] int)");
  Database("VT_KH")->Execute("INSERT INTO [T] ([N]) VALUES (1)");
  auto w = Open();

  // No: nothing more happens.
  dialogs_.AnswerConfirm(false);
  w->BitBtn4->click();
  EXPECT_EQ(dialogs_.Events(), std::vector<std::string>{"confirm 您确定要格式化导入目的数据库么?"});
  // A refused question must leave the row in place; the next step then shows that Yes removes it.
  EXPECT_EQ(Column(*Database("VT_KH"), "select [N] from [T]").size(), 1u);

  dialogs_.events.clear();
  dialogs_.AnswerConfirm(true);
  w->BitBtn4->click();
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{"confirm 您确定要格式化导入目的数据库么?", "info 数据格式化完成"}));
  // The query itself still works, so formatting empties the table and keeps its definition.
  EXPECT_TRUE(Column(*Database("VT_KH"), "select [N] from [T]").empty());

  // The third program's database is not there: it is created.
  w->ComboBox1->setCurrentIndex(2);
  dialogs_.events.clear();
  dialogs_.AnswerConfirm(true);
  w->BitBtn4->click();
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{"confirm 您确定要格式化导入目的数据库么?", "info 数据格式化完成"}));
  // Server() made only VT_KH, so VT_DA can be opened here only if the format created it.
  EXPECT_NO_THROW(Database("VT_DA")->Open());
  // After creating the database, the controller's connection string names "pubs" and not the
  // program's database; a later step must set its own catalog.
  EXPECT_EQ(vt::db::ConnectionString::Parse(w->Controller().SqlServerCon.ConnectionString()).Get("Initial Catalog"),
            "pubs");

  // A server that is not there: both messages, the focus on CB1.
  w->CB1->setEditText("nosuch");
  // Puts the focus somewhere else first, so that the handler's move to CB1 counts as a change and
  // is logged.
  w->E1_01->setFocus();
  dialogs_.Events();
  dialogs_.events.clear();
  dialogs_.AnswerConfirm(true);
  w->BitBtn4->click();
  // As in a transfer, the failed server check does not end the handler: it goes on to connect and
  // reports that as well. The second message moves to CB1 again, which leaves no entry.
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{"confirm 您确定要格式化导入目的数据库么?",
                                                          std::string("error ") + vt::tool::kServerUnreachable,
                                                          "focus CB1", "error SqlServer数据库服务器连接有误!!"}));
  // The engine's reason is shown under the message.
  const std::string shown = dialogs_.Texts(Kind::Error).back();
  // Read from Texts() because the event log cuts each message at its first line break, just where
  // the engine's reason begins.
  EXPECT_EQ(shown.rfind("SqlServer数据库服务器连接有误!!\n", 0), 0u) << shown;
  EXPECT_GT(shown.size(), std::string("SqlServer数据库服务器连接有误!!\n").size() + 4) << shown;
}

TEST_F(Window, FormatTheAccessTarget) {
  WriteIni(kThreePrograms);
  Server({});
  {
    auto a = Access("dst.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("CREATE TABLE [U] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("INSERT INTO [T] ([N]) VALUES (1)");
    a->Execute("INSERT INTO [U] ([N]) VALUES (2)");
  }
  auto w = Open();
  // The path is missing: the checks speak, then opening fails.
  dialogs_.AnswerConfirm(true);
  // Edit2 is still empty here, and the handler asks for confirmation before it looks at the path.
  w->BitBtn5->click();
  // Both path checks speak, and the handler still tries to open the file. The focus stays on Edit2
  // from the first check on, hence a single focus entry.
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{"confirm 您确定要格式化导入目的数据库么?",
                                                          "error ACCESS数据库文件的所在位置不能为空,请指定位置",
                                                          "focus Edit2",
                                                          "error ACCESS数据库文件的所在路径有误,找不到该数据库文件",
                                                          "error ACCESS数据库连接有误!!"}));
  EXPECT_EQ(dialogs_.Texts(Kind::Error).back().rfind("ACCESS数据库连接有误!!\n", 0), 0u) << dialogs_.Texts(Kind::Error).back();

  dialogs_.events.clear();
  dialogs_.AnswerOpenFile((dir_ / "dst.mdb").string());
  w->SpeedButton2->click();
  dialogs_.AnswerConfirm(true);
  w->BitBtn5->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Information), std::vector<std::string>{"数据格式化完成"});
  auto dst = Access("dst.mdb", false);
  // Both tables must still exist for these queries to run; only their rows are gone.
  EXPECT_TRUE(Column(*dst, "select [N] from [T]").empty());
  EXPECT_TRUE(Column(*dst, "select [N] from [U]").empty());
}

TEST_F(Window, TheProgressDialogShowsTablesAndRowsWhileTheWindowRepaints) {
  WriteIni(kThreePrograms);
  Server({"VT_KH"});
  {
    auto a = Access("src.mdb", true);
    for (const char* t : {"A", "B"}) {
      a->Execute(std::string("CREATE TABLE [") + t + "] ([ID] Counter PRIMARY KEY, [N] Long)");
      for (int i = 0; i < 4; ++i) a->Execute(std::string("INSERT INTO [") + t + "] ([N]) VALUES (1)");
    }
  }
  // True leaves the progress port null, so the window shows its own dialog as a child, where
  // findChild can reach it.
  auto w = Open(true);
  struct Seen {
    std::string text;
    QSize size;
    int p1Max, p1, p2Max, p1Height, p2Height;
    bool frameless;
  };
  std::vector<Seen> seen;
  // Takes a snapshot at each pause, since the dialog can be observed only while the transfer is
  // running.
  events_.hook = [&] {
    auto* d = w->findChild<vt::ui::TfrmDataProgress*>("frmDataProgress");
    // Pauses may come before the dialog exists or while it is hidden; those are not part of what
    // the operator sees.
    if (!d || !d->isVisible()) return;
    seen.push_back({d->L->text().toStdString(), d->size(), d->P1->maximum(), d->P1->value(), d->P2->maximum(),
                    d->P1->height(), d->P2->height(), bool(d->windowFlags() & Qt::FramelessWindowHint)});
  };
  w->Edit1->setText(QString::fromStdString((dir_ / "src.mdb").string()));
  w->BitBtn2->click();
  events_.hook = nullptr;
  EXPECT_EQ(dialogs_.Texts(Kind::Information), std::vector<std::string>{"导入完成"});
  // Must stop the test on failure, as front() and back() of an empty vector are undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().text, "正在进行数据处理，请稍等。。。。。");
  EXPECT_EQ(seen.front().size, QSize(327, 103));
  EXPECT_EQ(seen.front().p1Height, 25);
  EXPECT_EQ(seen.front().p2Height, 17);
  EXPECT_TRUE(seen.front().frameless);
  // P1 counts tables, and A and B make 2. P2 counts the rows of the current table, so its maximum
  // of 4 appears in some snapshots but need not be there in the first.
  EXPECT_EQ(seen.front().p1Max, 2);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& x) { return x.p2Max == 4; }));
  // By the last pause with the dialog showing, the table bar has reached its end, 2 of 2.
  EXPECT_EQ(seen.back().p1, 2);
  // Closed once the run is over.
  QApplication::processEvents();
  // The dialog may be deleted or merely hidden after the run; either counts as closed.
  auto* d = w->findChild<vt::ui::TfrmDataProgress*>("frmDataProgress");
  EXPECT_TRUE(d == nullptr || !d->isVisible());
}

// The connection test always asks for "pubs": a server without it fails the test, but the transfer itself
// goes on and works on the program's database.
TEST_F(Window, AServerWithoutPubsFailsTheTestButStillTransfers) {
  WriteIni(kThreePrograms);
  Server({"VT_KH"});
  // Takes away the database named by the connection test while the server and VT_KH stay in place.
  // The file has to go before the window makes its first connection.
  fs::remove(fs::path(settings_->sqlServerRoot) / "(local)" / "pubs.sqlite");
  {
    auto a = Access("src.mdb", true);
    a->Execute("CREATE TABLE [T] ([ID] Counter PRIMARY KEY, [N] Long)");
    a->Execute("INSERT INTO [T] ([N]) VALUES (5)");
  }
  auto w = Open();
  w->Sysset_B2->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Error), std::vector<std::string>{"初始化提供者时发生错误,测试连接失败"});
  // Both records are emptied: Clear() for Texts(), and events for the ordered log compared below.
  dialogs_.Clear();
  dialogs_.events.clear();
  w->Edit1->setText(QString::fromStdString((dir_ / "src.mdb").string()));
  w->BitBtn2->click();
  // The server check complains and moves the focus, but the transfer connects to VT_KH itself and
  // finishes, so a success message follows the error.
  EXPECT_EQ(dialogs_.Events(), (std::vector<std::string>{std::string("error ") + vt::tool::kServerUnreachable,
                                                          "focus CB1", "info 导入完成"}));
  EXPECT_EQ(Column(*Database("VT_KH"), "select [N] from [T]"), std::vector<std::string>{"5"});
}

}  // namespace
