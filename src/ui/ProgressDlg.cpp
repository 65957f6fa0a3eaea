/*
 * Shows a small frameless window with one caption and one bar, and drives it through the
 * platform's ProgressWindow interface. FormProgress creates and shows the form when constructed,
 * repaints it after each change, and deletes it on Close or destruction. Only bar number 1 exists;
 * calls for another number are ignored.
 */
#include "ui/ProgressDlg.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace vt::ui {

TfrmProgress::TfrmProgress(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmProgress");
  setProperty("vclClass", "TfrmProgress");
  setWindowTitle(QStringLiteral("进程......"));
  setFixedSize(427, 120);
  G = new QFrame(this);
  G->setObjectName("G");
  G->setFrameShape(QFrame::Panel);
  G->setFrameShadow(QFrame::Raised);
  G->setGeometry(0, 0, 427, 120);
  L = new QLabel(G);
  L->setObjectName("L");
  L->setGeometry(24, 28, 380, 22);
  L->setText(QStringLiteral("正在进行数据信息初始化．．．．．．"));
  PB = new QProgressBar(G);
  PB->setObjectName("PB");
  PB->setGeometry(24, 66, 380, 22);
  PB->setTextVisible(false);
  PB->setRange(0, 100);
  PB->setValue(0);

  QRect area;
  if (owner)
    area = owner->window()->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  // Centres over the owner's top-level window, or the primary screen without an owner. On a 1920
  // by 1040 area at 0,0 the centre is 959,519 and the window goes to 746,459.
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void TfrmProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each show appends one full-width space to the caption; a later SetCaption replaces the whole
  // text.
  L->setText(L->text() + QChar(0x3000));
  L->repaint();
}

namespace {

// Nothing processes window messages while mail is sent, so every change is painted at once.
class FormProgress : public platform::ProgressWindow {
 public:
  FormProgress(QWidget* owner, const platform::ProgressOptions& options) : form_(new TfrmProgress(owner)) {
    // Without a first caption the form keeps its initial text.
    if (!options.captions.empty() && !options.captions[0].empty())
      form_->L->setText(QString::fromStdString(options.captions[0]));
    form_->show();
    form_->raise();
    form_->repaint();
  }
  ~FormProgress() override { Close(); }
  void SetCaption(int bar, const std::string& text) override {
    if (bar != 1 || !form_) return;
    form_->L->setText(QString::fromStdString(text));
    form_->repaint();
    form_->G->repaint();
    form_->L->repaint();
  }
  void SetRange(int bar, int maximum) override {
    if (bar != 1 || !form_) return;
    form_->PB->setRange(0, maximum);
    // A new range starts again from zero.
    form_->PB->setValue(0);
    form_->PB->repaint();
  }
  void Step(int bar, int by) override {
    if (bar != 1 || !form_) return;
    // QProgressBar ignores a value above its maximum, so the sum is capped: at 8 of 10, a step of
    // 5 gives 10, where 13 would leave the bar at 8.
    form_->PB->setValue(std::min(form_->PB->value() + by, form_->PB->maximum()));
    form_->PB->repaint();
  }
  int Position(int bar) const override { return bar == 1 && form_ ? form_->PB->value() : 0; }
  bool Showing() const override { return form_ && form_->isVisible(); }
  void Close() override {
    if (!form_) return;
    form_->hide();
    // Deleting the form clears the QPointer, so a second Close does nothing.
    delete form_;
  }

 private:
  // Becomes null as well if the owner deletes the form first, hence the checks above.
  QPointer<TfrmProgress> form_;
};

}  // namespace

std::unique_ptr<platform::ProgressWindow> ShowTfrmProgress(QWidget* owner,
                                                           const platform::ProgressOptions& options) {
  return std::make_unique<FormProgress>(owner, options);
}

}  // namespace vt::ui
