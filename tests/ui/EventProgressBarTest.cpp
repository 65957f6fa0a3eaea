// The component's operation progress dialog, TfrmEventProgressBar, on real widgets (offscreen platform).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "QtEnvironment.h"
#include "framework/Veltrane.h"
#include "platform/Dialogs.h"
#include "ui/EventProgressBarDlg.h"
#include "ui/QtControl.h"
#include "ui/QtPorts.h"

using vt::framework::TVeltrane;
using vt::ui::TfrmEventProgressBar;

namespace {

// Registration happens during static initialisation, before the test runner starts; GoogleTest
// takes ownership of the environment, so nothing here deletes it. The pointer exists only to give
// the call an initialiser to run in.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new qt_test::QtEnvironment("ui_event_progress_test"));

class EventProgressBar : public ::testing::Test {
 protected:
  // The wiring goes both ways: the component reaches the windows through its ports, and the
  // windows need the component's address, which exists only once v_ has been built.
  EventProgressBar() : v_(Ports()) { windows_.SetComponent(&v_); }
  vt::framework::VeltranePorts Ports() {
    vt::framework::VeltranePorts p;
    p.progress = &windows_;
    p.dialogs = &dialogs_;
    p.events = &events_;
    return p;
  }
  // The component's dialog while it exists (a released one is gone at once).
  TfrmEventProgressBar* Dialog() {
    // Searching by dynamic type returns the first match, so a test must close one dialog before
    // showing the next or it may inspect the wrong one.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<TfrmEventProgressBar*>(w)) return d;
    return nullptr;
  }

  vt::ui::QtProgressWindows windows_;
  vt::platform::RecordingDialogs dialogs_;
  vt::ui::QtEventPump events_;
  // Declared after the three ports on purpose: members are built in this order and destroyed in
  // reverse, so the pointers from Ports() are valid for the whole life of the component.
  TVeltrane v_;
};

// One past the last pixel row, unlike QRect::bottom(): y 10 and height 18 give 28, so a gap can be
// added to it directly.
int Bottom(const QWidget* w) { return w->y() + w->height(); }

// A move carries no causing button, only the held ones in buttons. The global point is worked out
// from the widget's present position, so the same local point maps elsewhere once the dialog has
// moved.
void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(EventProgressBar, LayoutFollowsWhichTextsAreSet) {
  struct Case {
    const char *t1, *t2, *t3;
    int pairs;  // labelled bars; 0: one bar without a label
    bool abortShown;
  } cases[] = {
      {"", "", "", 0, false},  // the abort button stays hidden even when asked for
      {"", "二", "三", 0, false},
      {"正在整理字典", "", "", 1, true},
      {"一", "二", "", 2, true},
      {"一", "二", "三", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.t1) + "|" + c.t2 + "|" + c.t3);
    auto d = v_.ShowProgressDialog(true, c.t1, c.t2, c.t3);
    TfrmEventProgressBar* f = Dialog();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->width(), 455);
    EXPECT_EQ(f->windowTitle().toStdString(), "事务进程条");
    EXPECT_TRUE(f->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f->BT_Close->isVisible(), c.abortShown);
    QLabel* labels[] = {f->Caption1, f->Caption2, f->Caption3};
    QProgressBar* bars[] = {f->ProgressBar1, f->ProgressBar2, f->ProgressBar3};
    // An empty first text decides this layout alone: the second case sets the other two texts and
    // they stay hidden.
    if (c.pairs == 0) {
      EXPECT_EQ(f->ProgressBar1->y(), 10);
      EXPECT_TRUE(f->ProgressBar1->isVisible());
      for (QWidget* w : std::initializer_list<QWidget*>{labels[0], labels[1], labels[2], bars[1], bars[2]})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
      // 10 above the bar, 18 for the bar and 10 below it.
      EXPECT_EQ(f->height(), 38);
    } else {
      const char* texts[] = {c.t1, c.t2, c.t3};
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(labels[i]->isVisible(), i < c.pairs) << i;
        EXPECT_EQ(bars[i]->isVisible(), i < c.pairs) << i;
        if (i >= c.pairs) continue;
        EXPECT_EQ(labels[i]->text().toStdString(), texts[i]);
        // Positions chain downwards: with labels of height h, the first bar is at h + 15, and the
        // second label at h + 15 + 18 + 10 = h + 43.
        EXPECT_EQ(labels[i]->y(), i == 0 ? 10 : Bottom(bars[i - 1]) + 10) << i;
        EXPECT_EQ(bars[i]->y(), Bottom(labels[i]) + 5) << i;
        EXPECT_EQ(bars[i]->size(), QSize(431, 18));
      }
      // The margin under the last visible bar repeats the one above the first label.
      EXPECT_EQ(f->height(), Bottom(bars[c.pairs - 1]) + f->Caption1->y());
    }
    v_.CloseProgressDialog(d);
    EXPECT_EQ(Dialog(), nullptr);  // released: the window is gone
  }
}

TEST_F(EventProgressBar, BarsAreSetAndSteppedThroughTheComponent) {
  auto d = v_.ShowProgressDialog(false, "一", "二", "");
  TfrmEventProgressBar* f = Dialog();
  v_.SetProgressRange(d, 2, 8);
  v_.StepProgress(d, 2, 3);
  v_.StepProgress(d, 2, 10);  // held at the maximum
  v_.StepProgress(d, 4, 1);   // no such bar
  EXPECT_EQ(f->ProgressBar2->maximum(), 8);
  // QProgressBar ignores a value beyond its range, so reading 8 rather than 3 shows that the step
  // is cut to the maximum before it reaches the widget.
  EXPECT_EQ(f->ProgressBar2->value(), 8);
  EXPECT_EQ(f->ProgressBar1->value(), 0);
  v_.CloseProgressDialog(d);
}

TEST_F(EventProgressBar, AbortAsksAndOnlyYesClosesThenTheNextStepReleasesIt) {
  auto d = v_.ShowProgressDialog(true, "正在整理字典", "", "");
  // QPointer turns null when the widget is destroyed, which lets the test tell a hidden dialog
  // from a deleted one.
  QPointer<TfrmEventProgressBar> f = Dialog();
  v_.SetProgressRange(d, 1, 10);

  dialogs_.AnswerConfirm(false);
  f->BT_Close->click();
  EXPECT_TRUE(f->isVisible());
  dialogs_.AnswerConfirm(true);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f, &esc);  // Esc is the abort button
  // Yes only hides the dialog; the handle d still holds it until the component is next called.
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(dialogs_.Texts(vt::platform::RecordingDialogs::Kind::Confirm),
            (std::vector<std::string>{"您确定要中止当前的操作么?(Y/N)", "您确定要中止当前的操作么?(Y/N)"}));

  v_.StepProgress(d, 1, 1);
  // The step finds the dialog aborted, destroys it and empties the caller's own handle, which is
  // how a running loop learns of the abort.
  EXPECT_FALSE(d);
  EXPECT_TRUE(f.isNull());
  v_.StepProgress(d, 1, 1);  // nothing left to act on
  v_.SetProgressRange(d, 1, 5);
  v_.CloseProgressDialog(d);
}

TEST_F(EventProgressBar, DragMovesAndDoubleClickHides) {
  auto d = v_.ShowProgressDialog(false, "一", "", "");
  TfrmEventProgressBar* f = Dialog();
  QPoint start = f->pos();
  // Pressed on the label: the dialog is dragged from anywhere on it.
  Mouse(f, QEvent::MouseButtonPress, QPoint(20, 15), Qt::LeftButton);
  Mouse(f, QEvent::MouseMove, QPoint(50, 55), Qt::LeftButton);
  Mouse(f, QEvent::MouseButtonRelease, QPoint(50, 55), Qt::NoButton);
  // The window follows the pointer's offset from the press: (50, 55) - (20, 15) = (30, 40).
  EXPECT_EQ(f->pos(), start + QPoint(30, 40));
  Mouse(f, QEvent::MouseMove, QPoint(90, 90), Qt::NoButton);  // released: no more moving
  EXPECT_EQ(f->pos(), start + QPoint(30, 40));

  Mouse(f, QEvent::MouseButtonDblClick, QPoint(20, 15), Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  // Hidden is not released: the handle stays usable and still has to be closed.
  EXPECT_FALSE(d->Showing());
  v_.CloseProgressDialog(d);
}

TEST_F(EventProgressBar, ShownWithTheComponentsAppearanceAndCustomColour) {
  v_.ShowByCustomParam = true;
  v_.T_Progress_BackColor = 1231250;  // 12C992: blue 12, green C9, red 92
  auto d = v_.ShowProgressDialog(false, "一", "", "");
  TfrmEventProgressBar* f = Dialog();
  EXPECT_EQ(f->palette().color(QPalette::Window), QColor(0x92, 0xC9, 0x12));
  vt::ui::QtControl form(f);
  EXPECT_TRUE(form.HasResizeHandler());  // the walk attached the minimise handler
  v_.CloseProgressDialog(d);

  // The colour value stays set, so the second dialog shows that the flag alone decides whether it
  // is applied.
  v_.ShowByCustomParam = false;
  d = v_.ShowProgressDialog(false, "一", "", "");
  EXPECT_NE(Dialog()->palette().color(QPalette::Window), QColor(0x92, 0xC9, 0x12));
  v_.CloseProgressDialog(d);
}

}  // namespace
