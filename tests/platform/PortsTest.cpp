#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/Application.h"
#include "platform/Control.h"
#include "platform/Dialogs.h"
#include "platform/Progress.h"
#include "platform/ShortDate.h"
#include "platform/Timer.h"

namespace fs = std::filesystem;
using namespace vt::platform;

namespace {

// Deletes leftovers before creating the directory, so a file from an earlier run cannot satisfy a
// check. Two tests must not share a name, or one would wipe the other's files.
fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(VT_TEST_TMP) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binary mode keeps the bytes as given. The temporary stream is closed at the end of the
// statement, so the file is complete before anything reads it.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Covers which name is chosen, what is skipped and how the two sources are merged.
TEST(InputMethods, ReadFromIbusComponentsAndFcitxConfsLeavingKeyboardLayoutsOut) {
  fs::path root = FreshDir("input_methods");
  // The component's own name must not be listed, just its engines, and &amp; has to be decoded.
  Write(root / "ibus/pinyin.xml",
        "<component><name>org.freedesktop.IBus.Pinyin</name><engines>"
        "<engine><name>pinyin</name><longname>Pinyin</longname><language>zh_CN</language></engine>"
        "<engine><name>bopomofo</name><longname>Bopomofo &amp; Zhuyin</longname></engine>"
        "</engines></component>");
  // A keyboard layout, recognisable by its xkb: name, must be left out.
  Write(root / "ibus/simple.xml",
        "<component><engines><engine><name>xkb:us::eng</name><longname>English (US)</longname></engine>"
        "</engines></component>");
  // Without a longname the engine's plain name is used.
  Write(root / "ibus/rime.xml",
        "<component><engines><engine><name>rime</name></engine></engines></component>");
  // The plain Name wins over the localised Name[zh_CN]. It equals an ibus engine's name, and the
  // merged list shows Pinyin once.
  Write(root / "fcitx5/pinyin.conf", "[InputMethod]\nName=Pinyin\nName[zh_CN]=拼音\nIcon=fcitx-pinyin\n");
  Write(root / "fcitx5/wbx.conf", "[InputMethod]\nName=五笔字型\n");
  Write(root / "fcitx5/notes.txt", "[InputMethod]\nName=not a conf\n");

  InputMethodDirs dirs;
  dirs.ibusComponents = {(root / "ibus").string()};
  // A directory that does not exist contributes nothing and raises no error.
  dirs.fcitxInputMethods = {(root / "fcitx5").string(), (root / "missing").string()};
  EXPECT_EQ(InstalledInputMethods(dirs),
            (std::vector<std::string>{"Pinyin", "Bopomofo & Zhuyin", "rime", "五笔字型"}));

  InputMethodDirs none;
  none.ibusComponents = {(root / "nothing").string()};
  none.fcitxInputMethods = {};
  EXPECT_TRUE(InstalledInputMethods(none).empty());
}

// Text between the fields, such as 年, passes through unchanged, %F expands to the full ISO
// pattern, and the E modifier in %Ey is dropped.
TEST(ShortDateFormat, StrftimeFormsBecomeVclPatterns) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"%Y-%m-%d", "yyyy-MM-dd"},
               {"%m/%d/%y", "MM/dd/yy"},
               {"%Y年%m月%d日", "yyyy年MM月dd日"},
               {"%d.%m.%Y", "dd.MM.yyyy"},
               {"%e %b %Y", "d MMM yyyy"},
               {"%F", "yyyy-MM-dd"},
               {"%Ey", "yy"}};
  for (const auto& c : cases) EXPECT_EQ(ShortDateFormatFromStrftime(c.in), c.out) << c.in;
  // The value depends on the machine's locale, so the test asks just for something non-empty.
  EXPECT_FALSE(SystemShortDateFormat().empty());
}

// Scripted answers are used up one by one for their kind of question. After that Confirm gives
// false and OpenFile gives no file.
TEST(Dialogs, RecordingAnswersFromItsScriptThenNo) {
  RecordingDialogs d;
  d.AnswerConfirm(true);
  d.AnswerOpenFile(std::string("/tmp/a.mdb"));
  d.Error("出错");
  EXPECT_TRUE(d.Confirm("继续?"));
  EXPECT_FALSE(d.Confirm("再继续?"));
  EXPECT_EQ(d.OpenFile("打开", "Access数据库(*.mdb)|*.mdb", ""), std::optional<std::string>("/tmp/a.mdb"));
  EXPECT_EQ(d.OpenFile("打开", "", ""), std::nullopt);
  d.Information("完成");
  EXPECT_EQ(d.Texts(RecordingDialogs::Kind::Confirm), (std::vector<std::string>{"继续?", "再继续?"}));
  EXPECT_EQ(d.Texts(RecordingDialogs::Kind::Error), (std::vector<std::string>{"出错"}));
  // One error, two confirmations, two file questions and one information: questions without a
  // scripted answer are recorded too.
  EXPECT_EQ(d.shown().size(), 6u);
}

// The answer is trimmed and its case ignored, and end of input counts as no. Without a terminal
// even a waiting "y" is not accepted, unless yes was assumed from the start.
TEST(Dialogs, TerminalAsksOnlyWhenThereIsATerminal) {
  struct Case {
    bool interactive, assumeYes;
    const char* input;
    bool expected;
  } cases[] = {{true, false, "y\n", true}, {true, false, " YES \n", true}, {true, false, "n\n", false},
               {true, false, "", false},   {false, false, "y\n", false},   {false, true, "", true}};
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    TerminalDialogs d(in, out, c.interactive, c.assumeYes);
    EXPECT_EQ(d.Confirm("确定?"), c.expected) << c.input;
  }
  std::istringstream in("  /data/x.mdb \n");
  std::ostringstream out;
  TerminalDialogs d(in, out, true);
  // Printing an error must not consume input, because the next question still has to find the path
  // line.
  d.Error("坏了");
  EXPECT_EQ(d.OpenFile("选择文件", "", ""), std::optional<std::string>("/data/x.mdb"));
  EXPECT_NE(out.str().find("坏了"), std::string::npos);
}

// A new timer is disabled with an interval of 1000, and Fire reports whether the handler ran.
TEST(Timer, ManualTimerTicksOnlyWhenEnabled) {
  ManualTimerFactory factory;
  auto timer = factory.CreateTimer();
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 1000);
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  // The factory keeps its own access to the timers it made, so a test can fire one that the code
  // under test holds.
  ASSERT_EQ(factory.created().size(), 1u);
  EXPECT_FALSE(factory.created()[0]->Fire());
  timer->SetEnabled(true);
  EXPECT_TRUE(factory.created()[0]->Fire());
  EXPECT_EQ(ticks, 1);
}

// Bars are numbered from 1, and nothing is printed until all of them have a range.
TEST(Progress, TerminalLineShowsEveryBarAndEndsOnClose) {
  std::ostringstream out;
  TerminalProgressWindows windows(out);
  auto w = windows.Show({"导入", {"表", "行"}, false});
  w->SetRange(1, 3);
  EXPECT_EQ(out.str(), "");  // the rows' total is not known yet
  w->SetRange(2, 200);
  w->Step(1);
  w->Step(2, 50);
  w->Step(7);  // no such bar
  EXPECT_EQ(w->Position(2), 50);
  std::string s = out.str();
  // The line is written anew as progress advances, so the test looks for the final state anywhere
  // in the output.
  EXPECT_NE(s.rfind("导入  表 1/3  行 50/200"), std::string::npos);
  w->Close();
  EXPECT_FALSE(w->Showing());
  EXPECT_EQ(out.str().back(), '\n');
}

// Hide plays the operator closing the window from outside, which the code sees through Showing().
TEST(Progress, RecorderKeepsTheLogAndPlaysTheOperator) {
  RecordingProgressWindows windows;
  auto w = windows.Show({"", {"整理字典"}, true});
  w->SetRange(1, 10);
  w->Step(1, 3);
  windows.Hide(0);
  EXPECT_FALSE(w->Showing());
  // Destroying the window leaves its record in the factory, so the log can be read afterwards with
  // alive set to false. Bar 1 is position[0] there.
  w.reset();
  auto& r = *windows.windows()[0];
  EXPECT_EQ(r.log, (std::vector<std::string>{"range 1 10", "step 1 3"}));
  EXPECT_EQ(r.position[0], 3);
  EXPECT_FALSE(r.alive);
}

// With declares a property and SetProperty changes a declared one, ignoring the case of its name;
// an undeclared name throws. Add returns a reference into the tree, so form must stay alive while
// panel and edit are used.
TEST(Control, NodeTreePublishesOnlyWhatWasDeclared) {
  auto form = ControlNode::Form("TfrmTest", "frmTest");
  auto& panel = form->Add("TPanel", "Panel1");
  auto& edit = panel.Add("TEdit", "Edit1").With("ImeName", "").With("PasswordChar", "*");
  edit.SetProperty("imename", "拼音");
  EXPECT_EQ(edit.Property("IMENAME").AsText(), "拼音");
  EXPECT_THROW(edit.SetProperty("Caption", "x"), PropertyError);
  EXPECT_FALSE(edit.HasProperty("Hint"));
  EXPECT_EQ(edit.Parent(), &panel);
  // Parents come before their children, and the form itself is not included.
  EXPECT_EQ(Descendants(*form), (std::vector<Control*>{&panel, &edit}));

  EXPECT_EQ(PropertyValue(true).AsText(), "True");
  EXPECT_TRUE(PropertyValue("true").AsBool());
  EXPECT_EQ(PropertyValue("36").AsInt(), 36);
  EXPECT_EQ(PropertyValue().AsText(), "");
}

TEST(Application, RestartWithoutWindowsStartsNothingAndTerminates) {
  EXPECT_TRUE(fs::exists(OwnExecutablePath()));
  HeadlessApplication app;
  app.Restart();
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(app.restarts(), 1);
  // A program that cannot be started is reported to the caller by an exception.
  EXPECT_THROW(SpawnProgram("/nonexistent/program", {}), std::runtime_error);

  fs::path dir = FreshDir("spawn");
  SpawnProgram("/bin/sh", {"-c", "echo started > " + (dir / "out").string()});
  // SpawnProgram does not wait for the program, so the file is polled for up to 100 times 20 ms,
  // about two seconds.
  for (int i = 0; i < 100 && !fs::exists(dir / "out"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(dir / "out"));
}

}  // namespace

// Formats and parses with the same pattern. Pattern letters ignore case, a single M or d is not
// padded, quoted text is literal, and the year 26 reads back as 2026.
TEST(ShortDateFormat, FormatsAndReadsVclPatterns) {
  const CivilTime d{2026, 1, 5, 0, 0, 0, 0};
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {{"yyyy-MM-dd", "2026-01-05"}, {"yyyy/M/d", "2026/1/5"}, {"yy.MM.dd", "26.01.05"},
               {"dd/MM/yyyy", "05/01/2026"}, {"yyyy年M月d日", "2026年1月5日"}, {"YYYY-mm-DD", "2026-01-05"},
               {"'on' d.M.yyyy", "on 5.1.2026"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(d, c.pattern), c.text) << c.pattern;
    CivilTime back;
    ASSERT_TRUE(ParseDate(c.text, c.pattern, back)) << c.pattern;
    EXPECT_EQ(std::make_tuple(back.year, back.month, back.day), std::make_tuple(2026, 1, 5)) << c.pattern;
  }
}

// Two-digit years fall into a window: 49 becomes 2049 and 99 becomes 1999.
TEST(ShortDateFormat, ReadingAcceptsIsoAndRefusesWhatIsNoDate) {
  CivilTime t;
  // ISO is read whatever the pattern, and short fields take one or two digits.
  ASSERT_TRUE(ParseDate("2000-01-01", "dd/MM/yyyy", t));
  EXPECT_EQ(std::make_tuple(t.year, t.month, t.day), std::make_tuple(2000, 1, 1));
  ASSERT_TRUE(ParseDate(" 2024/02/29 ", "yyyy/M/d", t));
  ASSERT_TRUE(ParseDate("99/12/31", "yy/M/d", t));
  EXPECT_EQ(t.year, 1999);
  ASSERT_TRUE(ParseDate("49/12/31", "yy/M/d", t));
  EXPECT_EQ(t.year, 2049);
  // Covers impossible dates such as 29 February in a common year, a missing day, trailing
  // characters, and a time that ParseDate does not accept.
  for (const char* bad : {"", "abc", "2023/2/29", "2026/13/1", "2026/1/32", "2026/1", "2026/1/5x", "2026-1-5 10:00"})
    EXPECT_FALSE(ParseDate(bad, "yyyy/M/d", t)) << bad;
  ASSERT_TRUE(ParseDateTime("2026/1/5 10:20:30", "yyyy/M/d", t));
  EXPECT_EQ(std::make_tuple(t.hour, t.minute, t.second), std::make_tuple(10, 20, 30));
  // Seconds may be left out and read as 0, and the hour may have one digit.
  ASSERT_TRUE(ParseDateTime("2026-01-05 7:05", "yyyy/M/d", t));
  EXPECT_EQ(std::make_tuple(t.hour, t.minute, t.second), std::make_tuple(7, 5, 0));
  // An hour out of range, missing minutes, no space before the time, and no date at all.
  for (const char* bad : {"2026/1/5 25:00", "2026/1/5 10", "2026/1/510:00", "10:00"})
    EXPECT_FALSE(ParseDateTime(bad, "yyyy/M/d", t)) << bad;
}

TEST(ShortDateFormat, AFixedFormatIsTheSystemFormat) {
  SetFixedShortDateFormat("yyyy年M月d日");
  EXPECT_EQ(SystemShortDateFormat(), "yyyy年M月d日");
  EXPECT_EQ(HeadlessApplication().ShortDateFormat(), "yyyy年M月d日");
  // Clears the process-wide setting, which later tests would otherwise pick up through
  // SystemShortDateFormat.
  SetFixedShortDateFormat(std::nullopt);
  EXPECT_FALSE(FixedShortDateFormat().has_value());
}
