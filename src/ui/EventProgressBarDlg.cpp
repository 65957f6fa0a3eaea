#include "ui/EventProgressBarDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "ui/QtControl.h"

namespace vt::ui {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kLeft = 12;
constexpr int kBarWidth = 431;
constexpr int kBarHeight = 18;
constexpr int kFirstTop = 10;
constexpr int kLabelGap = 5;   // label bottom to its bar
constexpr int kPairGap = 10;   // bar bottom to the next label
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 22;

int Bottom(const QWidget* w) { return w->y() + w->height(); }

}  // namespace

std::optional<QColor> ColorFromTColor(framework::TColor color) {
  if (color < 0) return std::nullopt;
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TfrmEventProgressBar::TfrmEventProgressBar(QWidget* owner, framework::TVeltrane* component)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner),
      component_(component) {
  setObjectName("frmEventProgressBar");
  setProperty("vclClass", "TfrmEventProgressBar");
  setWindowTitle(QStringLiteral("事务进程条"));
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")});
  font.setPointSize(9);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  int labelHeight = std::max(12, fontMetrics().height());
  QLabel** labels[] = {&Caption1, &Caption2, &Caption3};
  QProgressBar** bars[] = {&ProgressBar1, &ProgressBar2, &ProgressBar3};
  for (int i = 0; i < 3; ++i) {
    QLabel* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Caption%1").arg(i + 1));
    label->setText(QStringLiteral("事务进程条%1相关操作说明：").arg(i + 1));
    label->setGeometry(kLeft, 0, kBarWidth, labelHeight);
    QProgressBar* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("ProgressBar%1").arg(i + 1));
    bar->setGeometry(kLeft, 0, kBarWidth, kBarHeight);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    *labels[i] = label;
    *bars[i] = bar;
  }
  BT_Close = new QPushButton(QStringLiteral("中止操作(&E)"), this);
  BT_Close->setObjectName("BT_Close");
  BT_Close->setProperty("vclClass", "TcxButton");
  BT_Close->setToolTip(BT_Close->text().remove('&'));
  BT_Close->setGeometry(kClientWidth - kLeft - kButtonWidth, 2, kButtonWidth, kButtonHeight);
  BT_Close->setFocusPolicy(Qt::NoFocus);
  QObject::connect(BT_Close, &QPushButton::clicked, this, [this] { BT_CloseClick(); });
  // Presses on the labels and bars reach the dialog, so it can be dragged by any of them.
  for (QWidget* w : std::initializer_list<QWidget*>{Caption1, Caption2, Caption3, ProgressBar1, ProgressBar2,
                                                    ProgressBar3})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kClientWidth, 170);
}

void TfrmEventProgressBar::ShowTexts(bool abortButton, const std::string& text1, const std::string& text2,
                                     const std::string& text3) {
  Caption1->setText(Q(text1));
  Caption2->setText(Q(text2));
  Caption3->setText(Q(text3));
  BT_Close->setVisible(abortButton);

  QLabel* labels[] = {Caption1, Caption2, Caption3};
  QProgressBar* bars[] = {ProgressBar1, ProgressBar2, ProgressBar3};
  int height;
  if (text1.empty()) {
    for (QWidget* w : labels) w->setVisible(false);
    for (QWidget* w : bars) w->setVisible(false);
    ProgressBar1->move(kLeft, kFirstTop);
    ProgressBar1->setVisible(true);
    height = 2 * ProgressBar1->y() + ProgressBar1->height();
    BT_Close->setVisible(false);
  } else {
    int pairs = text2.empty() ? 1 : text3.empty() ? 2 : 3;
    int top = kFirstTop;
    for (int i = 0; i < 3; ++i) {
      bool shown = i < pairs;
      labels[i]->setVisible(shown);
      bars[i]->setVisible(shown);
      if (!shown) continue;
      labels[i]->move(kLeft, top);
      bars[i]->move(kLeft, Bottom(labels[i]) + kLabelGap);
      top = Bottom(bars[i]) + kPairGap;
    }
    height = Bottom(bars[pairs - 1]) + Caption1->y();
  }
  // The first label makes room for the abort button beside it.
  Caption1->resize(BT_Close->isVisibleTo(this) ? BT_Close->x() - kLeft - 4 : kBarWidth, Caption1->height());
  setFixedSize(kClientWidth, height);
  CentreOverOwner();
}

void TfrmEventProgressBar::CentreOverOwner() {
  QRect area;
  if (owner_ && owner_->isVisible())
    area = owner_->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void TfrmEventProgressBar::BT_CloseClick() {
  bool yes;
  if (component_) {
    yes = component_->Dialogs().Confirm(kAbortQuestion);
  } else {
    yes = QMessageBox::question(this, windowTitle(), QString::fromUtf8(kAbortQuestion),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  }
  if (yes) close();
}

void TfrmEventProgressBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!component_) return;
  QtControl form(this);
  component_->ApplyFormAppearance(form, "TForm");
  if (component_->ShowByCustomParam) {
    if (auto colour = ColorFromTColor(component_->T_Progress_BackColor)) {
      QPalette pal = palette();
      pal.setColor(QPalette::Window, *colour);
      setPalette(pal);
    }
  }
}

void TfrmEventProgressBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window system moves the window where it can (Wayland allows nothing else); elsewhere it follows
  // the mouse by hand.
  if (QWindow* w = windowHandle(); w && w->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void TfrmEventProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
}

void TfrmEventProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void TfrmEventProgressBar::mouseDoubleClickEvent(QMouseEvent*) {
  dragging_ = false;
  hide();
}

void TfrmEventProgressBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && BT_Close->isVisibleTo(this)) return BT_CloseClick();
  QWidget::keyPressEvent(event);
}

namespace {

class EventProgress : public platform::ProgressWindow {
 public:
  explicit EventProgress(TfrmEventProgressBar* dialog) : dlg_(dialog) {}
  ~EventProgress() override { Release(); }
  void SetCaption(int bar, const std::string& text) override {
    if (QLabel* l = Label(bar)) l->setText(Q(text));
  }
  void SetRange(int bar, int maximum) override {
    if (QProgressBar* p = Bar(bar)) {
      p->setRange(0, maximum);
      p->setValue(0);
    }
  }
  void Step(int bar, int by) override {
    if (QProgressBar* p = Bar(bar)) p->setValue(std::clamp(p->value() + by, p->minimum(), p->maximum()));
  }
  int Position(int bar) const override {
    QProgressBar* p = Bar(bar);
    return p ? p->value() : 0;
  }
  bool Showing() const override { return dlg_ && dlg_->isVisible(); }
  void Close() override {
    if (dlg_) dlg_->close();
  }

 private:
  void Release() {
    if (!dlg_) return;
    // Never from inside the dialog's own handlers: the caller releases it between its steps.
    delete dlg_.data();
  }
  QProgressBar* Bar(int bar) const {
    if (!dlg_) return nullptr;
    return bar == 1 ? dlg_->ProgressBar1 : bar == 2 ? dlg_->ProgressBar2 : bar == 3 ? dlg_->ProgressBar3 : nullptr;
  }
  QLabel* Label(int bar) const {
    if (!dlg_) return nullptr;
    return bar == 1 ? dlg_->Caption1 : bar == 2 ? dlg_->Caption2 : bar == 3 ? dlg_->Caption3 : nullptr;
  }
  QPointer<TfrmEventProgressBar> dlg_;
};

}  // namespace

std::unique_ptr<platform::ProgressWindow> ShowTfrmEventProgressBar(QWidget* owner, framework::TVeltrane* component,
                                                                   const platform::ProgressOptions& options) {
  auto* dialog = new TfrmEventProgressBar(owner, component);
  auto text = [&](std::size_t i) { return i < options.captions.size() ? options.captions[i] : std::string(); };
  dialog->ShowTexts(options.abortButton, text(0), text(1), text(2));
  dialog->show();
  return std::make_unique<EventProgress>(dialog);
}

}  // namespace vt::ui
