#pragma once
// TfrmEventProgressBar: the component's small floating dialog for long operations, with up to three
// labelled bars and an abort button; and the ProgressWindows port that shows it for a component.
//
// Borderless and always on top, 455 pixels wide, centred over its owner (or the screen). The operator
// drags it by pressing anywhere on it, hides it with a double click, and closes it with the abort button
// (or Esc) after confirming. Either way the dialog is only hidden: the caller finds it not showing.

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "framework/Veltrane.h"
#include "platform/Dialogs.h"
#include "platform/Progress.h"

namespace vt::ui {

// A VCL colour (00BBGGRR); system colours (negative codes) have no fixed value: nullopt.
std::optional<QColor> ColorFromTColor(framework::TColor color);

class TfrmEventProgressBar : public QWidget {
 public:
  static constexpr int kClientWidth = 455;
  static constexpr const char* kAbortQuestion = "您确定要中止当前的操作么?(Y/N)";

  // component: whose appearance and colours the dialog takes and whose dialogs ask the abort question;
  // may be null (no appearance, the question on a Qt message box).
  TfrmEventProgressBar(QWidget* owner, framework::TVeltrane* component);

  // The three texts and the abort button, then the layout by which texts are empty: no first text → one
  // bar at top 10 without a label and no abort button; otherwise one label and bar per text up to the first
  // empty one, each label 10 below the previous bar and each bar 5 below its label. The height is the
  // last bar's bottom plus the first control's top.
  void ShowTexts(bool abortButton, const std::string& text1, const std::string& text2, const std::string& text3);

  // Asks the abort question; Yes closes (hides) the dialog.
  void BT_CloseClick();

  QLabel* Caption1;
  QLabel* Caption2;
  QLabel* Caption3;
  QProgressBar* ProgressBar1;
  QProgressBar* ProgressBar2;
  QProgressBar* ProgressBar3;
  QPushButton* BT_Close;

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CentreOverOwner();
  QPointer<QWidget> owner_;
  framework::TVeltrane* component_;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Shows a TfrmEventProgressBar per call: the options' captions are the texts (at most three).
class EventProgressBarWindows : public platform::ProgressWindows {
 public:
  explicit EventProgressBarWindows(QWidget* owner = nullptr, framework::TVeltrane* component = nullptr)
      : owner_(owner), component_(component) {}
  // The component the dialogs belong to; it is usually built on this port, so it comes afterwards.
  void SetComponent(framework::TVeltrane* component) { component_ = component; }
  std::unique_ptr<platform::ProgressWindow> Show(const platform::ProgressOptions& options) override;
  // The dialog of the window last shown, while it exists.
  TfrmEventProgressBar* LastDialog() const { return last_; }

 private:
  QPointer<QWidget> owner_;
  framework::TVeltrane* component_;
  QPointer<TfrmEventProgressBar> last_;
};

}  // namespace vt::ui
